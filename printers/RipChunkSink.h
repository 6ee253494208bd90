#pragma once
// Where the printer appends the packed rows of a job when it also writes a RIP
// file. The RIP file itself lives a level up; the printer only needs to hand
// over rows and to close the output.

#include <cstdint>
#include <exception>
#include <span>

class IRipChunkSink {
public:
    virtual ~IRipChunkSink() = default;
    // Appends the next chunk (the next channel of the current row): one packed
    // row; shorter rows are padded with zero bytes, longer ones cut to the row size.
    virtual void WriteChunk(std::span<const std::uint8_t> packedRow) = 0;
    // Ends writing: keeps the file when every chunk arrived, else removes it.
    // Returns the failure when a complete file could not be written (its last
    // bytes, the size table or the commit): the file that was at the path
    // stays as it was and no temporary file is left. Null otherwise.
    virtual std::exception_ptr CloseWrite() = 0;
    virtual bool IsWriteOpen() const = 0;
};
