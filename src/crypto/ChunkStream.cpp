/*
 * Overlaps reading, processing and writing by circulating a fixed set of buffers between a free
 * and a filled queue. ReadAhead's thread fills chunks that next() hands out and later gives back;
 * in WriteBehind the caller fills them and the thread writes. An empty free queue makes the
 * filling side wait, which bounds the memory used. finish() must come before destruction if all
 * queued data is to be written.
 */
#include "crypto/ChunkStream.h"

#include "platform/SafeFiles.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>

namespace Pemrox::Crypto {

void ChunkQueue::push(Chunk *chunk)
{
    {
        const std::lock_guard lock(m_mutex);
        m_chunks.push_back(chunk);
    }
    m_ready.notify_one();
}

Chunk *ChunkQueue::pop()
{
    std::unique_lock lock(m_mutex);
    m_ready.wait(lock, [&] { return m_closed || !m_chunks.empty(); });
    // Empty here means closed: chunks queued before close() are still handed out, so the consumer
    // can drain them.
    if (m_chunks.empty())
        return nullptr;
    Chunk *chunk = m_chunks.front();
    m_chunks.pop_front();
    return chunk;
}

void ChunkQueue::close()
{
    {
        const std::lock_guard lock(m_mutex);
        m_closed = true;
    }
    m_ready.notify_all();
}

ReadAhead::ReadAhead(int fd, std::optional<qint64> limit, qint64 chunkSize, int depth)
    : m_chunks(size_t(depth))
{
    for (Chunk &chunk : m_chunks) {
        chunk.data.reset(new char[size_t(chunkSize)]);
        m_free.push(&chunk);
    }
    m_thread = std::thread([=, this] { run(fd, limit, chunkSize); });
}

ReadAhead::~ReadAhead()
{
    stop();
}

void ReadAhead::run(int fd, std::optional<qint64> limit, qint64 chunkSize)
{
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    // -1 stands for no limit and never counts down. With limit 10 and chunkSize 4, the chunks hold
    // 4, 4 and 2 bytes while left goes 10, 6, 2, 0.
    qint64 left = limit.value_or(-1);
    while (left != 0) {
        Chunk *chunk = m_free.pop();
        if (!chunk)
            break;
        const qint64 want = left < 0 ? chunkSize : qMin(left, chunkSize);
        qint64 n = 0;
        // Fill the whole chunk where the file allows: fewer, larger hand-overs.
        while (n < want) {
            const qint64 got = readSome(fd, chunk->data.get() + n, want - n);
            if (got < 0) {
                n = got;
                break;
            }
            if (got == 0)
                break;
            n += got;
        }
        if (n == 0) {
            m_free.push(chunk);
            break;
        }
        // A negative n travels in size as the error, behind the chunks already filled, so next()
        // reports it in order.
        chunk->size = n;
        m_filled.push(chunk);
        if (n < 0 || n < want)
            break;
        if (left > 0)
            left -= n;
    }
    m_filled.close();
}

qint64 ReadAhead::next(const char *&data, qint64 size)
{
    // The used-up chunk goes back only now, because the caller may read from it until this call.
    if (m_current && m_at == m_current->size) {
        m_free.push(m_current);
        m_current = nullptr;
    }
    if (!m_current) {
        m_current = m_filled.pop();
        m_at = 0;
        if (!m_current)
            return 0;
        if (m_current->size < 0)
            return m_current->size;
    }
    const qint64 n = qMin(size, m_current->size - m_at);
    data = m_current->data.get() + m_at;
    m_at += n;
    return n;
}

void ReadAhead::stop()
{
    // Wakes a thread waiting for a free buffer; it may still fill those left in the queue before
    // pop() gives nullptr.
    m_free.close();
    if (m_thread.joinable())
        m_thread.join();
}

WriteBehind::WriteBehind(std::function<int(const char *, qint64)> write, qint64 chunkSize, int depth)
    : m_write(std::move(write))
    , m_chunkSize(chunkSize)
    , m_chunks(size_t(depth))
{
    for (Chunk &chunk : m_chunks) {
        chunk.data.reset(new char[size_t(chunkSize)]);
        m_free.push(&chunk);
    }
    m_thread = std::thread([this] { run(); });
}

WriteBehind::~WriteBehind()
{
    {
        // Dropped unfinished: what is still queued is not written.
        const std::lock_guard lock(m_errorMutex);
        // A joinable thread means finish() has not run; the error makes run() drain the queue
        // without writing.
        if (!m_error && m_thread.joinable())
            m_error = ECANCELED;
    }
    m_filled.close();
    m_free.close();
    if (m_thread.joinable())
        m_thread.join();
}

void WriteBehind::run()
{
    while (Chunk *chunk = m_filled.pop()) {
        int error = 0;
        {
            const std::lock_guard lock(m_errorMutex);
            error = m_error;
        }
        if (!error)
            error = m_write(chunk->data.get(), chunk->size);
        if (error) {
            const std::lock_guard lock(m_errorMutex);
            if (!m_error)
                m_error = error;
        }
        chunk->size = 0;
        // Returned after a failure too, otherwise room() could wait forever for a free buffer.
        m_free.push(chunk);
    }
}

char *WriteBehind::room(qint64 &size)
{
    {
        const std::lock_guard lock(m_errorMutex);
        if (m_error)
            return nullptr;
    }
    // A full chunk is handed over by the next call, not by advance(). With chunkSize 4, putting 6
    // bytes pushes one chunk here and leaves 2 bytes in the next until more data or finish().
    if (m_current && m_current->size == m_chunkSize) {
        m_filled.push(m_current);
        m_current = nullptr;
    }
    if (!m_current)
        m_current = m_free.pop();
    size = m_chunkSize - m_current->size;
    return m_current->data.get() + m_current->size;
}

void WriteBehind::advance(qint64 size)
{
    m_current->size += size;
}

int WriteBehind::put(const char *data, qint64 size)
{
    while (size > 0) {
        qint64 n = 0;
        char *to = room(n);
        if (!to)
            return finish();
        n = qMin(n, size);
        std::memcpy(to, data, size_t(n));
        advance(n);
        data += n;
        size -= n;
    }
    return 0;
}

int WriteBehind::finish()
{
    if (m_current && m_current->size > 0)
        m_filled.push(m_current);
    m_current = nullptr;
    m_filled.close();
    if (m_thread.joinable())
        m_thread.join();
    const std::lock_guard lock(m_errorMutex);
    return m_error;
}

} // namespace Pemrox::Crypto
