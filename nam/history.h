#pragma once

// A multi-row float signal with a fixed amount of history kept in front of the block being
// computed, for causal convolutions. Rows are contiguous in time, so a tap `k` samples back is the
// same pointer minus k. Instead of a ring (which would split vector loads at the wrap) the buffer
// is a long line that is rewound, by copying the history to the front, only when the next block
// would run past its end: with room for several blocks the copy is rare and cheap.

#include <algorithm>
#include <cstring>
#include <vector>

namespace nam::detail
{
class History
{
public:
    // blockRoom: the largest (padded) block that will be written at once.
    void setup(int rows, int history, int blockRoom)
    {
        numRows = rows;
        hist = history;
        const int room = std::max({4 * blockRoom, history, 64});
        stride = (hist + room + 15) / 16 * 16;
        data.assign(static_cast<size_t>(numRows) * static_cast<size_t>(stride), 0.0f);
        pos = hist;
    }

    void clear()
    {
        std::fill(data.begin(), data.end(), 0.0f);
        pos = hist;
    }

    // Makes room for a block of `n` samples at the current position.
    void beginBlock(int n)
    {
        if (pos + n <= stride)
            return;
        for (int r = 0; r < numRows; ++r)
        {
            float* base = data.data() + static_cast<size_t>(r) * static_cast<size_t>(stride);
            std::memmove(base, base + pos - hist, static_cast<size_t>(hist) * sizeof(float));
        }
        pos = hist;
    }

    void advance(int n) { pos += n; }

    float* row(int r) { return data.data() + static_cast<size_t>(r) * static_cast<size_t>(stride) + pos; }
    const float* row(int r) const
    {
        return data.data() + static_cast<size_t>(r) * static_cast<size_t>(stride) + pos;
    }
    int rowStride() const { return stride; }
    int rows() const { return numRows; }
    int history() const { return hist; }

private:
    std::vector<float> data;
    int numRows = 0;
    int hist = 0;
    int stride = 0;
    int pos = 0;
};
} // namespace nam::detail
