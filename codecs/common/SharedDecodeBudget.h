#pragma once

#include <cstdint>
#include <functional>

/// The decode memory budget (DecodeLimits::MemoryBudget) as one pool for
/// every picture of the process decoded into rows at the same time: each
/// takes the bytes its header declares before allocating them and gives
/// them back once its buffers are gone, so that two files decoded at once
/// stay within the budget together.
///
/// Pictures take a place in line when their rows are made, and the bytes
/// go in that order: a file read ahead never takes what the file before it
/// will need, and waits until that one is done when both do not fit.
class SharedDecodeBudget
{
public:
    /// A place in line, and, once Take said true, the bytes taken. Leaves
    /// the line and gives the bytes back when destroyed.
    class Share
    {
    public:
        Share();
        ~Share();
        Share(const Share&) = delete;
        Share& operator=(const Share&) = delete;

        /// Takes bytes once every earlier place in line has taken its own
        /// or left, and they are free (a share that would be alone in the
        /// pool always gets them: the caller judged them against the whole
        /// budget). False when abandoned() says true first; it is asked
        /// again whenever Wake is called. At most once per share.
        bool Take(std::uint64_t bytes, const std::function<bool()>& abandoned);
        /// Leaves the line with nothing taken: later places wait no more
        /// for this one.
        void Leave();

    private:
        std::uint64_t m_place;
        std::uint64_t m_bytes = 0;
    };

    /// Lets every waiting Take ask its abandoned() again.
    static void Wake();
    /// The bytes taken now.
    static std::uint64_t TakenBytes();
    /// The most bytes taken at once since the last ResetPeak.
    static std::uint64_t PeakBytes();
    static void ResetPeak();
};
