#include "codecs/common/SharedDecodeBudget.h"

#include "codecs/common/DecodeLimits.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <set>

namespace
{

struct Pool
{
    std::mutex mutex;
    std::condition_variable changed;
    std::uint64_t nextPlace = 0;
    // Places that have neither taken their bytes nor left, oldest first.
    std::set<std::uint64_t> waiting;
    std::uint64_t taken = 0;
    std::uint64_t peak = 0;
};

Pool& ThePool()
{
    static Pool pool;
    return pool;
}

} // namespace

SharedDecodeBudget::Share::Share()
{
    Pool& pool = ThePool();
    std::lock_guard<std::mutex> lock(pool.mutex);
    m_place = pool.nextPlace++;
    pool.waiting.insert(m_place);
}

SharedDecodeBudget::Share::~Share()
{
    Pool& pool = ThePool();
    {
        std::lock_guard<std::mutex> lock(pool.mutex);
        pool.waiting.erase(m_place);
        pool.taken -= m_bytes;
    }
    pool.changed.notify_all();
}

bool SharedDecodeBudget::Share::Take(std::uint64_t bytes, const std::function<bool()>& abandoned)
{
    Pool& pool = ThePool();
    std::unique_lock<std::mutex> lock(pool.mutex);
    const auto mayTake = [&]
    {
        if (!pool.waiting.empty() && *pool.waiting.begin() < m_place)
            return false;
        const std::uint64_t budget = DecodeLimits::MemoryBudget();
        return pool.taken == 0 || (bytes <= budget && pool.taken <= budget - bytes);
    };
    pool.changed.wait(lock, [&] { return abandoned() || mayTake(); });
    if (!mayTake())
        return false;
    pool.waiting.erase(m_place);
    m_bytes = bytes;
    pool.taken += bytes;
    pool.peak = std::max(pool.peak, pool.taken);
    lock.unlock();
    // The next place in line may take its own now.
    pool.changed.notify_all();
    return true;
}

void SharedDecodeBudget::Share::Leave()
{
    Pool& pool = ThePool();
    {
        std::lock_guard<std::mutex> lock(pool.mutex);
        if (pool.waiting.erase(m_place) == 0)
            return;
    }
    pool.changed.notify_all();
}

void SharedDecodeBudget::Wake()
{
    Pool& pool = ThePool();
    // Under the lock, so that a Take between its check and its wait still
    // hears it.
    std::lock_guard<std::mutex> lock(pool.mutex);
    pool.changed.notify_all();
}

std::uint64_t SharedDecodeBudget::TakenBytes()
{
    Pool& pool = ThePool();
    std::lock_guard<std::mutex> lock(pool.mutex);
    return pool.taken;
}

std::uint64_t SharedDecodeBudget::PeakBytes()
{
    Pool& pool = ThePool();
    std::lock_guard<std::mutex> lock(pool.mutex);
    return pool.peak;
}

void SharedDecodeBudget::ResetPeak()
{
    Pool& pool = ThePool();
    std::lock_guard<std::mutex> lock(pool.mutex);
    pool.peak = pool.taken;
}
