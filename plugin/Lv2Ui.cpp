#include "plugin/Lv2Ui.h"

#include "editor/Panel.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cmath>
#include <limits>

namespace lv2host
{
namespace
{
// Holds for rows 0 to 63 only, and must match the bit the instance sets for a row.
constexpr uint64_t bit(int row) noexcept { return uint64_t{1} << row; }

// One 64-bit value keeps both sides together in a single atomic store. 1200 by 726 becomes 1200 *
// 2^32 + 726; 0 is left to mean no request.
uint64_t packSize(int width, int height) noexcept
{
    return (uint64_t) (uint32_t) width << 32 | (uint32_t) height;
}

// The host's toolkit reads the window's size hints to bound its own window: the editor's limits
// and the rack's proportions. Set through a connection of our own, as a window property is
// the same whichever client writes it.
void setSizeHints(uintptr_t window)
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return;
    XSizeHints hints{};
    hints.flags = PMinSize | PMaxSize | PAspect;
    hints.min_width = EditorFrame::minWidth;
    hints.min_height = EditorFrame::minHeight;
    hints.max_width = EditorFrame::maxWidth;
    hints.max_height = EditorFrame::maxHeight;
    // Equal minimum and maximum aspects fix the ratio at 1200 to 726.
    hints.min_aspect.x = hints.max_aspect.x = EditorFrame::panelWidth;
    hints.min_aspect.y = hints.max_aspect.y = EditorFrame::panelHeight;
    XSetWMNormalHints(display, (Window) window, &hints);
    XFlush(display);
    XCloseDisplay(display);
}
} // namespace

Ui::Ui(Instance& owner, const Host& given) : instance(owner), host(given)
{
    written.fill(std::numeric_limits<float>::quiet_NaN());
    for (int row = 0; row < mire::numParameters; ++row)
        hostHolds[(size_t) row] = instance.portValue(row);
    instance.messages().run(
        [this]
        {
            auto editor = std::make_unique<MirelithEditor>(instance.processor());
            if (const int page = instance.rackPage.load(); page >= 0)
                editor->setRack(page);
            // Embedded in a host's window, the corner cannot size that window: it would grow or
            // shrink the editor inside a window that stays as it is (Ardour 7.3 keeps its plug-in
            // window's size whatever the UI asks through the resize feature), so there is none,
            // and the host's window is resized as the host's, the editor following. In a window
            // of its own the corner sizes that window, and the host hears of it if it asks to.
            if (host.parent != 0)
                editor->setResizable(true, false);
            view = std::make_unique<EditorFrame>(std::move(editor));
            view->onWantedSize = [this](int w, int h) { wantedSize.store(packSize(w, h)); };
            view->addToDesktop(0, reinterpret_cast<void*>(host.parent));
            view->setVisible(true);
            window = (uintptr_t) view->getWindowHandle();
            focus = std::make_unique<x11embed::HostFocus>(*view, window, host.parent);
        });
    if (window != 0)
        setSizeHints(window);
    if (host.resize != nullptr)
        host.resize->ui_resize(host.resize->handle, view->getWidth(), view->getHeight());
    instance.uiOpened();
}

Ui::~Ui()
{
    instance.messages().run(
        [this]
        {
            instance.rackPage.store(view->editor().panel->page);
            focus.reset();
            view.reset();
        });
    instance.uiClosed();
}

int Ui::idle()
{
    const uint64_t starts = instance.takeGestureStarts();
    const uint64_t rows = instance.takeEditedRows();
    const uint64_t ends = instance.takeGestureEnds();
    for (int row = 0; row < mire::numParameters; ++row)
    {
        const uint32_t port = lv2port::forRow(row);
        if (host.touch != nullptr && (starts & bit(row)) != 0)
            host.touch->touch(host.touch->handle, port, true);
        if ((rows & bit(row)) != 0 && host.write != nullptr)
        {
            const float value = lv2port::toPort(row, instance.editedValue(row));
            if (value != hostHolds[(size_t) row])
            {
                written[(size_t) row] = value;
                hostHolds[(size_t) row] = value;
                host.write(host.controller, port, sizeof value, 0, &value);
            }
        }
        if (host.touch != nullptr && (ends & bit(row)) != 0)
            host.touch->touch(host.touch->handle, port, false);
    }
    if (const uint64_t size = wantedSize.exchange(0); size != 0 && host.resize != nullptr)
        host.resize->ui_resize(host.resize->handle, (int) (size >> 32), (int) (size & 0xffffffffu));
    return 0;
}

void Ui::portEvent(uint32_t port, uint32_t size, uint32_t format, const void* buffer)
{
    const int row = lv2port::rowOf(port);
    if (row < 0 || format != 0 || size != sizeof(float) || buffer == nullptr)
        return;
    const float value = *static_cast<const float*>(buffer);
    hostHolds[(size_t) row] = value;
    // The notice of this UI's own last write: consumed, nothing to show.
    if (value == written[(size_t) row])
    {
        written[(size_t) row] = std::numeric_limits<float>::quiet_NaN();
        return;
    }
    written[(size_t) row] = std::numeric_limits<float>::quiet_NaN();
    // While the player holds a control, and for a value the processor took since (the editor, a
    // preset, MIDI, a restored session), the processor's value is the newer one: the host hears of
    // it in the next idle call. A host telling a new UI of its ports' values right after restoring a
    // session would otherwise put back the values the session replaced.
    if (((instance.heldRows() | instance.pendingRows()) & bit(row)) != 0)
        return;
    instance.messages().run([this, row, value] { instance.showHostValue(row, value); });
}

int Ui::resize(int width, int height)
{
    // EditorFrame refits the editor with its guard set, so the host's own size does not come back
    // as a wanted one.
    instance.messages().run([this, width, height] { view->setSize(width, height); });
    return 0;
}
} // namespace lv2host
