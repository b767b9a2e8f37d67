"""The WaveNet that TARNVEIL's captures are made of, and its file form.

One layer array: 23 dilated causal convolutions (kernel sizes 6 x14, 15 x2, 6 x7)
over a residual stream of 3 or 8 channels, each layer also mixing in the raw model
input, LeakyReLU(0.01), adding its activation to a head accumulator and feeding
it back through a 1x1 convolution into the residual stream. The accumulator goes
through a 16-tap head convolution with bias and is multiplied by head_scale.

All convolutions in training are "valid": an input of T samples gives T - 6346
outputs, so each output sees only real input (the warm-up rule). Two ways of
starting "from rest" matter later and are not the same thing:
- `run_from_rest` prepends 6346 zeros to the input: every layer then starts in
  the state it settles to in silence (including its bias responses). Loudness,
  gain and the held-out ESR use this, like the rig starting from rest.
- `run_from_reset` zero-pads every layer's own input instead: that is what an
  engine computes right after Reset (all histories zero, no prewarm). The
  engine reference clips use this; the two differ during the first receptive
  field of samples only. PyTorch's Conv1d weight (out, in, tap) flattened is exactly the
file's W[out][in][tap] order with the last tap on the newest sample, so nothing
is flipped on export.
"""

import numpy as np
import torch
from torch import nn

KERNEL_SIZES = [6] * 14 + [15] * 2 + [6] * 7
DILATIONS = [1, 3, 7, 17, 41, 101, 239, 1, 3, 7, 17, 41, 101, 239, 1, 13,
             1, 3, 7, 17, 41, 101, 239]
HEAD_KERNEL = 16
RECEPTIVE_FIELD = 1 + sum(d * (k - 1) for d, k in zip(DILATIONS, KERNEL_SIZES)) + (HEAD_KERNEL - 1)
SLOPE = 0.01


class WaveNet(nn.Module):
    def __init__(self, channels):
        super().__init__()
        c = channels
        self.channels = c
        self.rechannel = nn.Conv1d(1, c, 1, bias=False)
        self.convs = nn.ModuleList(nn.Conv1d(c, c, k, dilation=d) for k, d in zip(KERNEL_SIZES, DILATIONS))
        self.mixins = nn.ModuleList(nn.Conv1d(1, c, 1, bias=False) for _ in DILATIONS)
        self.layer1x1s = nn.ModuleList(nn.Conv1d(c, c, 1) for _ in DILATIONS)
        self.head = nn.Conv1d(c, 1, HEAD_KERNEL)
        self.head_scale = nn.Parameter(torch.tensor(0.02))

    def forward(self, x):
        """x: (batch, T) -> (batch, T - RECEPTIVE_FIELD + 1)."""
        x = x.unsqueeze(1)
        r = self.rechannel(x)
        head = None
        for conv, mixin, out in zip(self.convs, self.mixins, self.layer1x1s):
            z = conv(r)
            n = z.shape[-1]
            z = torch.nn.functional.leaky_relu(z + mixin(x[..., -n:]), SLOPE)
            head = z if head is None else head[..., -n:] + z
            r = r[..., -n:] + out(z)
        return (self.head_scale * self.head(head)).squeeze(1)

    def forward_from_reset(self, x):
        """x: (batch, T) -> (batch, T), every convolution's history zero at t = 0."""
        pad = torch.nn.functional.pad
        x = x.unsqueeze(1)
        r = self.rechannel(x)
        head = None
        for conv, mixin, out in zip(self.convs, self.mixins, self.layer1x1s):
            z = conv(pad(r, (conv.dilation[0] * (conv.kernel_size[0] - 1), 0)))
            z = torch.nn.functional.leaky_relu(z + mixin(x), SLOPE)
            head = z if head is None else head + z
            r = r + out(z)
        return (self.head_scale * self.head(pad(head, (HEAD_KERNEL - 1, 0)))).squeeze(1)

    def flat_weights(self):
        """Every trainable number in the file's order, as float32."""
        parts = [self.rechannel.weight]
        for conv, mixin, out in zip(self.convs, self.mixins, self.layer1x1s):
            parts += [conv.weight, conv.bias, mixin.weight, out.weight, out.bias]
        parts += [self.head.weight, self.head.bias, self.head_scale.reshape(1)]
        return torch.cat([p.detach().reshape(-1) for p in parts]).numpy().astype(np.float32)

    def load_flat(self, w):
        w = torch.as_tensor(np.asarray(w, np.float32))
        i = 0

        def take(p):
            nonlocal i
            n = p.numel()
            p.data.copy_(w[i:i + n].reshape(p.shape))
            i += n

        take(self.rechannel.weight)
        for conv, mixin, out in zip(self.convs, self.mixins, self.layer1x1s):
            for p in (conv.weight, conv.bias, mixin.weight, out.weight, out.bias):
                take(p)
        take(self.head.weight)
        take(self.head.bias)
        take(self.head_scale)
        assert i == len(w), (i, len(w))


def weight_count(channels):
    c = channels
    per_layer = [c * c * k + c + c + c * c + c for k in KERNEL_SIZES]
    return c + sum(per_layer) + c * HEAD_KERNEL + 1 + 1


def run_from_rest(model, x, block=1 << 18):
    """Output of the model for input x fed from zero history, same length as x (float64)."""
    x = np.asarray(x, np.float32)
    padded = np.concatenate([np.zeros(RECEPTIVE_FIELD - 1, np.float32), x])
    out = []
    with torch.no_grad():
        for start in range(0, len(x), block):
            seg = padded[start:start + block + RECEPTIVE_FIELD - 1]
            out.append(model(torch.from_numpy(seg).unsqueeze(0))[0].numpy())
    return np.concatenate(out).astype(np.float64)


def run_from_reset(model, x):
    """Output for x right after an engine Reset (zero histories, no prewarm), float64."""
    with torch.no_grad():
        y = model.forward_from_reset(torch.from_numpy(np.asarray(x, np.float32)).unsqueeze(0))[0]
    return y.numpy().astype(np.float64)
