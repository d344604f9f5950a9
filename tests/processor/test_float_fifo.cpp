// The ring of floats between the input converter and the engine blocks:
// whatever runs of writes, zero writes and reads it takes across its end, it
// gives back what a plain queue gives.
#include "processor/OrvaneProcessor.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

TEST(FloatFifo, RunsAroundTheRingGiveWhatAQueueGives)
{
    // Steps on a ring of capacity 7 (six held at most): a positive count
    // writes that many new values, a count below -100 writes (-count - 100)
    // zeros, any other reads -count values; the runs cross the end at many
    // places.
    const std::vector<int> steps = {3, -2, 5, -6, 6, -1, -3, -102, 2, -5, -105, -4, 2, -2, 1, 3, -6, 0};
    OrvaneFloatFifo fifo;
    fifo.allocate(7);
    std::deque<float> model;
    float next = 1.0f;
    for (size_t s = 0; s < steps.size(); ++s)
    {
        const int step = steps[s];
        if (step > 0)
        {
            std::vector<float> values;
            for (int k = 0; k < step; ++k)
                values.push_back(next++);
            fifo.write(values.data(), uint64_t(step));
            model.insert(model.end(), values.begin(), values.end());
        }
        else if (step < -100)
        {
            fifo.writeZeros(uint64_t(-step - 100));
            model.insert(model.end(), size_t(-step - 100), 0.0f);
        }
        else
        {
            std::vector<float> got(size_t(-step), -1.0f);
            fifo.read(got.data(), uint64_t(-step));
            const std::vector<float> want(model.begin(), model.begin() + (-step));
            model.erase(model.begin(), model.begin() + (-step));
            EXPECT_EQ(got, want) << "step " << s;
        }
        ASSERT_EQ(fifo.held(), model.size()) << "step " << s;
        EXPECT_EQ(fifo.freeSpace(), 6 - model.size()) << "step " << s;
    }
}
