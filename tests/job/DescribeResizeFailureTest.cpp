/*
 * Checks that DescribeResizeFailure, called while an exception is being handled, turns that
 * exception into a message naming the file and the cause. It rethrows anything that is not a
 * standard exception.
 */
#include "job/DescribeResizeFailure.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

namespace
{

// The call is made inside catch (...), so the thrown copy is the exception currently handled. That
// active exception is the only route by which the description can learn the cause.
template <class Exception> wxString DescribeThrown(const Exception& exception)
{
    try
    {
        throw exception;
    }
    catch (...)
    {
        return DescribeResizeFailure(wxT("/photos/a.jpg"));
    }
}

TEST(DescribeResizeFailure, NamesTheFileAndWhyItsResizeEnded)
{
    EXPECT_EQ(DescribeThrown(std::bad_alloc()),
              wxT("Can't resize '/photos/a.jpg': not enough memory."));
    // A bad_alloc of its own kind is still memory.
    EXPECT_EQ(DescribeThrown(std::bad_array_new_length()),
              wxT("Can't resize '/photos/a.jpg': not enough memory."));
    EXPECT_EQ(DescribeThrown(std::runtime_error("the band failed")),
              wxT("Can't resize '/photos/a.jpg': the band failed."));
}

TEST(DescribeResizeFailure, ThrowsOnWhatIsNoStandardException)
{
    // An int is no std::exception, so the description lets it propagate out of the catch block.
    EXPECT_THROW(DescribeThrown(42), int);
}

} // namespace
