// Opening, reading and writing whole files through C streams.
//
// vq_fopen creates the missing directories of the file before it opens it and
// hands the stream back behind a shared handle that closes it. read_file and
// write_file neither flush, seek nor close the stream they are given. None of
// them throws on an I/O failure.
#pragma once

#include <boost/shared_ptr.hpp>

#include <cstdio>
#include <string>
#include <vector>

namespace corvane {

// Shared handle of a C stream; fclose runs when the last holder lets go and
// the stream pointer is not null.
using FILEPtr = boost::shared_ptr<FILE>;

// Path in UTF-8, mode as for fopen. Returns an empty handle when the
// directory of the file cannot be made (a warning is logged), and a handle
// holding a null stream when fopen fails (errno as fopen left it): callers
// test get(), not the handle. The directory stays behind even when the open
// then fails.
FILEPtr vq_fopen(const std::string& path, const std::string& mode);

// Closes a stream opened for reading on a thread that nothing waits for, in
// the order handed in for each file system: a close that a file system which
// stopped answering (a network share) holds in the kernel holds up neither
// the caller, nor the closes of files elsewhere, nor the end of the process.
// Null is ignored.
void fclose_in_background(std::FILE* stream);
// Wide forms: converted to UTF-8 first.
FILEPtr vq_fopen(const std::wstring& path, const std::wstring& mode);
FILEPtr vq_fopen(const std::wstring& path, const std::string& mode);

// Everything from the current position to the end; empty for a null stream.
// A read error stops the reading: what was read so far is returned, a
// warning is logged and the stream keeps its error indicator (ferror).
std::vector<unsigned char> read_file(FILE* stream);

// True when every byte was written (an empty vector writes nothing and
// succeeds); false for a null stream.
bool write_file(const std::vector<unsigned char>& bytes, FILE* stream);

}  // namespace corvane
