#pragma once

// The client of the management processor's health log, the blackbox. All functions share one channel and
// may be called from any thread. -1 means a bad parameter or a failed exchange; unless a comment says
// otherwise, any other result is the processor's own, 0 for success. Handles are never 0, and names
// longer than their field are cut.

#include <cstddef>
#include <cstdint>

/// The size of one code, field or class descriptor. Their layout is the caller's.
inline constexpr std::size_t BlackboxDescriptorSize = 96;
inline constexpr std::size_t BlackboxMaxRecordSize = 976;
/// The most that one read or write of a file moves.
inline constexpr std::size_t BlackboxMaxTransferSize = 512;
inline constexpr std::uint32_t BlackboxArrayFeederFlag = 0x0800'0000;

inline constexpr int BlackboxFailure = -1;
inline constexpr int BlackboxNoMoreEntries = -3;

struct BLACKBOX_DIR_ENTRY
{
    std::uint8_t attributes[7];
    std::uint8_t nameLength; ///< never above the size of `name`
    char name[64];
};

extern "C" {

/// True when the health-log channel exists. The caller holds a QoltInitialize for as long as it uses the
/// client. Calls nest, and each needs a TerminateBlackboxLibrary whatever its result.
bool InitializeBlackboxLibrary();
void TerminateBlackboxLibrary();

/// The class number for that name.
int AllocateBlackboxClass(const char* name);
/// Classes run from 1 to 255.
int RegisterBlackboxFeeder(const char* name, int classNumber, std::uint32_t flags, int recordSize,
                           int* handle);
int RegisterBlackboxArrayFeeder(const char* name, int classNumber, std::uint32_t flags, int recordSize,
                                int count, int* handle);
int UnregisterBlackboxFeeder(int handle);
/// Selects the code, at most 255, of the records that follow.
int SetBlackboxFeederCode(int handle, int code);
int SetBlackboxFilter(int handle, int type, int count, const std::uint32_t* filters);

/// `list` holds one to ten descriptors, `size` bytes in all.
int DescribeBlackboxClass(int handle, std::size_t size, const void* list);
int DescribeBlackboxCode(int handle, std::size_t size, const void* list);
int DescribeBlackboxField(int handle, std::size_t size, const void* list);

int LogBlackboxData(int handle, const void* data, std::size_t size);
/// Logs the text with its NUL.
int LogBlackboxText(int handle, const char* text);
int LogBlackboxDataArray(int handle, const void* data, std::size_t size);
int LogBlackboxDataField(int handle, int instance, int field, const void* data, std::size_t size);
int LogBlackboxDataInstance(int handle, int instance, const void* data, std::size_t size);
int LogBlackboxDataStatic(int handle, const void* data, std::size_t size);

/// The file's handle.
int OpenBlackboxFile(const char* name, const char* mode);
int CloseBlackboxFile(int handle);
/// The number of bytes moved.
long ReadBlackboxFile(int handle, void* buffer, std::size_t length);
long WriteBlackboxFile(int handle, const void* buffer, std::size_t length);
/// The new position; `origin` is SEEK_SET, SEEK_CUR or SEEK_END.
long SeekBlackboxFile(int handle, std::int32_t offset, int origin);
int DeleteBlackboxFile(const char* name);
long GetBlackboxFileSize(const char* name);

/// The directory's handle.
int OpenBlackboxDir(const char* name);
/// BlackboxNoMoreEntries after the last one.
int ReadBlackboxDir(int handle, BLACKBOX_DIR_ENTRY* entry);
int RewindBlackboxDir(int handle);
int CloseBlackboxDir(int handle);
int ChangeBlackboxDir(const char* name);
}
