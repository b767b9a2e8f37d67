/*
 * Selects the kernel a layer runs with, builds the weight copy that kernel set wants, then
 * publishes raw pointers to everything through the view that run() hands to the kernel.
 */
#include "nam/wavenet_layer.h"

namespace nam::wavenet
{
namespace
{
void applyActivation(const void* activation, float* data, int n, int row)
{
    static_cast<const Activation*>(activation)->apply(data, n, row);
}

kernels::LayerView::Fused fusedKind(Activation::Kind kind)
{
    using Fused = kernels::LayerView::Fused;
    switch (kind)
    {
    // Both kinds share one case because the slope is held per row in leak.
    case Activation::Kind::LeakyReLU:
    case Activation::Kind::PReLU: return Fused::leakySlope;
    case Activation::Kind::ReLU: return Fused::relu;
    case Activation::Kind::Tanh: return Fused::tanh;
    default: return Fused::none;
    }
}
} // namespace

void Layer::chooseKernel(const kernels::Set& set)
{
    const bool fixedShape = bottleneck == channels && layer1x1 && !head1x1;
    kernelFn = set.layerKernel(channels, fixedShape);
    // Choosing again starts afresh; otherwise the new copy would follow the old one.
    wide.clear();
    if (fixedShape && set.weights != kernels::Weights::asIs)
    {
        // With preBroadcast and a width of 8, weights a, b become eight a's then eight b's, so
        // out1x1 starts at conv.size() * 8.
        const size_t copies = set.weights == kernels::Weights::preBroadcast ? static_cast<size_t>(set.width) : 1;
        wide.reserve((conv.size() + out1x1.size()) * copies + static_cast<size_t>(set.width));
        for (const std::vector<float>* weights : {&conv, &out1x1})
            for (float w : *weights)
                wide.insert(wide.end(), copies, w);
        if (set.weights == kernels::Weights::padded)
            wide.insert(wide.end(), static_cast<size_t>(set.width), 0.0f);
    }
    // Comes last because filling wide can reallocate it.
    bind();
}

void Layer::bind()
{
    view.channels = channels;
    view.bottleneck = bottleneck;
    view.kernel = kernel;
    view.dilation = dilation;
    view.layer1x1 = layer1x1;
    view.head1x1 = head1x1;
    view.head1x1Out = head1x1Out;
    view.fused = fusedKind(activation.kind);
    view.conv = conv.data();
    view.convBias = convBias.data();
    view.mix = mix.data();
    view.out1x1 = out1x1.data();
    view.out1x1Bias = out1x1Bias.data();
    view.head1x1W = head1x1W.data();
    view.head1x1Bias = head1x1Bias.data();
    view.leak = leak.data();
    // A cleared vector may still return a non-null pointer, so emptiness is tested explicitly.
    view.wide = wide.empty() ? nullptr : wide.data();
    view.activate = &applyActivation;
    // This address lies inside the layer itself, so moving the layer leaves it stale even though
    // moved vectors keep their buffers.
    view.activation = &activation;
}
} // namespace nam::wavenet
