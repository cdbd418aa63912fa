#pragma once

#include <exiv2/basicio.hpp>

#include <cstddef>

/// A source's bytes, mapped through the metadata library's handle for as
/// long as the object lives. Empty (Data() null) when they cannot be
/// mapped: what they would show is then not looked for.
class MappedSource
{
public:
    explicit MappedSource(Exiv2::BasicIo& io);
    ~MappedSource();
    MappedSource(const MappedSource&) = delete;
    MappedSource& operator=(const MappedSource&) = delete;

    const unsigned char* Data() const { return m_data; }
    std::size_t Size() const { return m_size; }

private:
    Exiv2::BasicIo& m_io;
    bool m_open = false;
    const unsigned char* m_data = nullptr;
    std::size_t m_size = 0;
};
