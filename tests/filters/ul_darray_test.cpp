// Growable array and the OSAL lock wrappers.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "filters/Include/UTIL/ulDArray.h"
#include "filters/Include/framework.h"
#include "filters_fixture.h"

namespace ul_darray_test {

namespace {

// Reads the array through GetSize and operator[] into a vector, so that one EXPECT_EQ checks both
// length and order, and a failure prints the whole contents.
std::vector<int> Contents(ulDArray<int>& array)
{
    std::vector<int> out;
    for (int i = 0; i < array.GetSize(); ++i)
        out.push_back(array[i]);
    return out;
}

// One removal: `held` is added in order, `value` is removed, `removed` is the expected answer and
// `after` the expected contents.
struct RemoveCase {
    const char* name;
    std::vector<int> held;
    int value;
    bool removed;
    std::vector<int> after;
};

TEST(ulDArray, RemoveTakesTheFirstOccurrenceOnly)
{
    const RemoveCase cases[] = {
        {"value held twice", {1, 2, 3, 2}, 2, true, {1, 3, 2}},
        {"first element", {1, 2, 3}, 1, true, {2, 3}},
        {"last element", {1, 2, 3}, 3, true, {1, 2}},
        {"absent value", {1, 2}, 9, false, {1, 2}},
        {"empty array", {}, 1, false, {}},
    };
    for (const RemoveCase& c : cases) {
        SCOPED_TRACE(c.name);
        // With a step of 2 the four-element case has outgrown its first block before the removal.
        ulDArray<int> array(2);
        for (int v : c.held)
            array.Add(v);
        EXPECT_EQ(array.Remove(c.value), c.removed);
        // For {1, 2, 3, 2} the first 2 goes, 3 and the second 2 each move down one place, and {1,
        // 3, 2} remains.
        EXPECT_EQ(Contents(array), c.after);
    }
}

TEST(ulDArray, FindGivesTheFirstIndex)
{
    ulDArray<int> array(2);
    for (int v : {5, 7, 5})
        array.Add(v);
    int index = -1;
    EXPECT_TRUE(array.Find(5, index));
    EXPECT_EQ(index, 0);
    EXPECT_TRUE(array.Find(7, index));
    EXPECT_EQ(index, 1);
    // A value that Find could not give for this array: a failed search must leave the caller's
    // index as it was.
    index = 42;
    EXPECT_FALSE(array.Find(6, index));
    EXPECT_EQ(index, 42);
}

// The block is replaced exactly when the array is full: with growBy 8 the
// ninth element moves the array into a block of 16, which the next seven
// fill without another move.
TEST(ulDArray, GrowsByItsStepAndKeepsTheOrder)
{
    ulDArray<int> array(8);
    EXPECT_EQ(array.GetData(), nullptr);
    for (int v = 0; v < 8; ++v)
        array.Add(v);
    int* block8 = array.GetData();
    array.Add(8);
    int* block16 = array.GetData();
    EXPECT_NE(block16, block8);
    for (int v = 9; v < 16; ++v) {
        array.Add(v);
        EXPECT_EQ(array.GetData(), block16) << "moved at " << v;
    }
    // The seventeenth element finds the block of 16 full, so the array moves a second time.
    array.Add(16);
    EXPECT_NE(array.GetData(), block16);
    std::vector<int> expected;
    for (int v = 0; v <= 16; ++v)
        expected.push_back(v);
    EXPECT_EQ(Contents(array), expected);
}

TEST(ulDArray, RemoveAllFreesTheBlock)
{
    ulDArray<int> array(2);
    array.Add(1);
    array.Add(2);
    array.RemoveAll();
    EXPECT_EQ(array.GetSize(), 0);
    EXPECT_EQ(array.GetData(), nullptr);
    // The array stays usable: the next Add has to get a new block.
    array.Add(3);
    EXPECT_EQ(Contents(array), std::vector<int>{3});
}

TEST(ulDArrayDeathTest, IndexOutsideTheArrayStops)
{
    ulDArray<int> array(2);
    array.Add(1);
    EXPECT_DEATH(array[1], "filters/Include/UTIL/ulDArray.h:118: .*operator\\[\\].*T = int.*Assertion");
}

// ---- lock wrappers -----------------------------------------------------------------------------

TEST(COsalSemaphore, TakeWithoutWaitCountsDown)
{
    COsalSemaphore sem;
    EXPECT_FALSE(sem.Take(0));
    EXPECT_EQ(sem.Give(), S_OK);
    EXPECT_TRUE(sem.Take(0));
    EXPECT_FALSE(sem.Take(0));

    // The count is back at 0 here, so exactly five takes succeed before the sixth fails.
    EXPECT_EQ(sem.SetCount(5), S_OK);
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(sem.Take(0)) << "take " << i;
    EXPECT_FALSE(sem.Take(0));
}

TEST(COsalSemaphore, TimedTakeRunsOutOnBoardTime)
{
    COsalSemaphore sem;
    int64_t before = filters_test::BoardNowMs();
    EXPECT_FALSE(sem.Take(30));
    EXPECT_GE(filters_test::BoardNowMs() - before, 30);
}

TEST(COsalMutexGuard, NestedGuardsInOneThreadDoNotDeadlock)
{
    COsalMutex mutex;
    {
        COsalMutexGuard outer(&mutex);
        {
            COsalMutexGuard inner(&mutex);
        }
    }
    // Free again: another thread takes it.
    std::atomic<bool> taken{false};
    // Only a second thread can show this: the owner could lock again even if a guard had left the
    // mutex held.
    std::thread other([&] {
        COsalMutexGuard guard(&mutex);
        taken = true;
    });
    EXPECT_TRUE(Eventually([&] { return taken.load(); }));
    other.join();
}

}  // namespace

}  // namespace ul_darray_test
