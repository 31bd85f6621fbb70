// Files and folders on disk: scans that meet link loops, moves and copies that
// fail half-way, mappings at odd offsets.
#include "foundation/util/Files.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

namespace {

// Binary mode keeps every byte as given, an embedded zero included, and an existing file is
// truncated first.
void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Reads the whole file through stream-buffer iterators; a file that cannot be opened gives an
// empty string.
std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// utimbuf holds the access time, then the modification time; both get the same stamp so a scan can
// be judged against a known value.
void SetMTime(const std::string& path, time_t when)
{
    struct utimbuf times = {when, when};
    ::utime(path.c_str(), &times);
}

// The move and copy test expects exactly two entries in this folder, so each test relies on it
// starting empty.
class FilesTest : public testing::Test
{
protected:
    void SetUp() override { dir = tessatest::MakeScratchDir("util_files"); }
    std::string dir;
};

TEST_F(FilesTest, CreateListAndFind)
{
    EXPECT_TRUE(CreateDirectoryPath(dir + "/a/b/c"));
    EXPECT_TRUE(IsDirectory(dir + "/a/b/c"));
    EXPECT_TRUE(CreateDirectoryPath(dir + "/a/b/c")); // exists already
    WriteText(dir + "/a/x.rlt", "12345");
    WriteText(dir + "/a/y.RLT.bak", "1");
    WriteText(dir + "/a/z.rlt", "");
    WriteText(dir + "/a/.hidden", "abc");
    // A regular file in the middle of the path makes creation fail.
    EXPECT_FALSE(CreateDirectoryPath(dir + "/a/x.rlt/sub"));

    // Matching ignores case: "*.RLT" takes x.rlt and the empty z.rlt, but not y.RLT.bak, whose
    // name goes on after the extension. Results are full paths, and they are sorted because their
    // order is not part of the contract.
    std::vector<std::string> found = FindFiles(dir + "/a", "*.RLT");
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{dir + "/a/x.rlt", dir + "/a/z.rlt"}));
    // '?' stands for one character and '*' for any run, dots included.
    EXPECT_TRUE(MatchFileNamePattern("?.rl*", "x.rlt.bak"));
    // '?' is exactly one character, so the two-letter stem fails.
    EXPECT_FALSE(MatchFileNamePattern("?.rlt", "xx.rlt"));
    // A pattern built to backtrack badly still ends quickly.
    EXPECT_FALSE(MatchFileNamePattern("*a*a*a*a*a*a*a*a*b", std::string(200, 'a')));

    // Five entries: b, x.rlt, y.RLT.bak, z.rlt and .hidden, so ListFolder keeps dot-names and
    // mixes files with folders.
    EXPECT_EQ(ListFolder(dir + "/a").size(), 5u);
    // Bare names are returned, not paths.
    EXPECT_EQ(ListSubfolders(dir + "/a"), (std::vector<std::string>{"b"}));
    // Links count as what they lead to; a dot-name is left out whatever it is.
    CreateDirectoryPath(dir + "/a/.dot");
    // Relative targets resolve inside a: one link to a folder, one to a file, one to nothing, and
    // one dot-named link to a folder.
    const std::pair<const char*, const char*> links[] = {
        {"to_b", "b"}, {"to_x", "x.rlt"}, {"dangling", "nowhere"}, {".to_b", "b"}};
    for (const auto& [link, target] : links)
        ASSERT_EQ(::symlink(target, (dir + "/a/" + link).c_str()), 0);
    std::vector<std::string> folders = ListSubfolders(dir + "/a");
    std::sort(folders.begin(), folders.end());
    // to_x leads to a file and dangling leads nowhere; .dot and .to_b are dropped for their names.
    EXPECT_EQ(folders, (std::vector<std::string>{"b", "to_b"}));
    // 6 is 5 + 1 + 0 from x.rlt, y.RLT.bak and z.rlt, leaving out the 3 bytes of .hidden. Counting
    // to_x as x.rlt would make it 11.
    EXPECT_EQ(GetFolderSize(dir + "/a"), 6); // hidden files and folders not counted
    EXPECT_EQ(GetFileSize(dir + "/a/x.rlt"), 5);
    // A missing file reports 0, the same as an empty one.
    EXPECT_EQ(GetFileSize(dir + "/missing"), 0);
}

TEST_F(FilesTest, NewestTimeScanEndsOnALinkLoop)
{
    CreateDirectoryPath(dir + "/charts/sub");
    WriteText(dir + "/charts/sub/new.rlt", "x");
    SetMTime(dir + "/charts/sub/new.rlt", 2000000000);
    // loop leads back up to charts, and up leads to the scratch folder that holds charts itself
    // and outside.rlt. Following either would revisit folders without end.
    ASSERT_EQ(::symlink("..", (dir + "/charts/sub/loop").c_str()), 0);
    ASSERT_EQ(::symlink(dir.c_str(), (dir + "/charts/up").c_str()), 0);
    // A file behind a link is not counted as part of the folder.
    WriteText(dir + "/outside.rlt", "y");
    // The later stamp goes on the file reachable only through up, so a result of 2100000000 would
    // show the scan followed the link.
    SetMTime(dir + "/outside.rlt", 2100000000);
    EXPECT_EQ(GetNewestModificationTime(dir + "/charts"), 2000000000);
}

TEST_F(FilesTest, DeleteFolderRemovesLinksButNotTheirTargets)
{
    CreateDirectoryPath(dir + "/keep");
    WriteText(dir + "/keep/precious.txt", "data");
    CreateDirectoryPath(dir + "/gone");
    WriteText(dir + "/gone/a.txt", "a");
    ASSERT_EQ(::symlink((dir + "/keep").c_str(), (dir + "/gone/link").c_str()), 0);
    // The link inside gone is removed as an entry; precious.txt surviving shows the delete did not
    // descend through it.
    EXPECT_TRUE(DeleteFolder(dir + "/gone"));
    EXPECT_FALSE(IsDirectory(dir + "/gone"));
    EXPECT_EQ(ReadText(dir + "/keep/precious.txt"), "data");

    // A link to a folder is removed as a link.
    ASSERT_EQ(::symlink((dir + "/keep").c_str(), (dir + "/link2").c_str()), 0);
    EXPECT_TRUE(DeleteFolder(dir + "/link2"));
    EXPECT_EQ(ReadText(dir + "/keep/precious.txt"), "data");
    // A path that does not exist is reported as a failure.
    EXPECT_FALSE(DeleteFolder(dir + "/nothing"));
}

TEST_F(FilesTest, FailedMoveOrCopyKeepsSourceAndTarget)
{
    WriteText(dir + "/source.bin", "payload");
    WriteText(dir + "/target.bin", "old target");
    // The target's folder does not exist: nothing may be lost.
    EXPECT_FALSE(MoveFile(dir + "/source.bin", dir + "/no/such/folder/t.bin"));
    EXPECT_EQ(ReadText(dir + "/source.bin"), "payload");
    // Copying a missing or unreadable source leaves the target as it was.
    EXPECT_FALSE(CopyFile(dir + "/missing.bin", dir + "/target.bin"));
    // A folder given as the source is refused.
    EXPECT_FALSE(CopyFile(dir, dir + "/target.bin"));
    EXPECT_EQ(ReadText(dir + "/target.bin"), "old target");
    // Only source.bin and target.bin remain, so neither failed copy left a partial or temporary
    // file.
    EXPECT_EQ(ListFolder(dir).size(), 2u); // no temporary files left behind

    // Copying over an existing target replaces its content.
    EXPECT_TRUE(CopyFile(dir + "/source.bin", dir + "/target.bin"));
    EXPECT_EQ(ReadText(dir + "/target.bin"), "payload");
    EXPECT_TRUE(MoveFile(dir + "/source.bin", dir + "/moved.bin"));
    EXPECT_EQ(ReadText(dir + "/moved.bin"), "payload");
    // GetFileSize gives 0 for a missing file, which is how the source's removal shows here.
    EXPECT_EQ(GetFileSize(dir + "/source.bin"), 0);
}

TEST_F(FilesTest, MoveAcrossFileSystemsCopiesThenDeletes)
{
    // /dev/shm is a different file system from the scratch folder on most machines.
    std::string other = "/dev/shm";
    // rename cannot cross file systems, so this path needs a second, writable one; otherwise the
    // test is skipped.
    if (!IsDirectory(other) || ::access(other.c_str(), W_OK) != 0)
        GTEST_SKIP() << "no second writable file system";
    // The process id keeps runs from sharing a name in the shared folder.
    std::string target = other + "/tessaroute-move-test-" + std::to_string(::getpid());
    WriteText(dir + "/m.bin", "cross");
    EXPECT_TRUE(MoveFile(dir + "/m.bin", target));
    EXPECT_EQ(ReadText(target), "cross");
    EXPECT_FALSE(IsDirectory(dir + "/m.bin"));
    EXPECT_EQ(GetFileSize(dir + "/m.bin"), 0);
    ::unlink(target.c_str());
}

TEST_F(FilesTest, FileIdsKeepDeviceAndInodeApart)
{
    CreateDirectoryPath(dir + "/one");
    CreateDirectoryPath(dir + "/two");
    CFileId one = GetFileId(dir + "/one");
    CFileId two = GetFileId(dir + "/two");
    EXPECT_NE(one, two);
    // A trailing slash names the same folder and gives the same id.
    EXPECT_EQ(one, GetFileId(dir + "/one/"));
    struct stat st;
    ASSERT_EQ(::stat((dir + "/one").c_str(), &st), 0);
    // The id is stat's device and inode, widened to 64 bits.
    EXPECT_EQ(one.device, static_cast<uint64_t>(st.st_dev));
    EXPECT_EQ(one.inode, static_cast<uint64_t>(st.st_ino));
    // Paths that cannot be examined get a stable hash of their text.
    CFileId missing = GetFileId("/no/such/folder");
    EXPECT_EQ(missing, GetFileId("/no/such/folder"));
    EXPECT_NE(missing, GetFileId("/no/such/folder2"));
    // When stat fails, the device is all ones and the inode comes from hashing the path text.
    // Equal text then gives equal ids, and different text gives different ones.
    EXPECT_EQ(missing.device, ~uint64_t(0));
}

TEST_F(FilesTest, ReadWholeFilesAndAppendChecks)
{
    WriteText(dir + "/f.bin", std::string("ab\0cd", 5));
    // The buffer starts with one byte to show the read replaces its content rather than appending.
    std::vector<uint8_t> bytes = {9};
    ASSERT_TRUE(ReadFileToBuffer(dir + "/f.bin", bytes));
    EXPECT_EQ(bytes, (std::vector<uint8_t>{'a', 'b', 0, 'c', 'd'}));
    EXPECT_FALSE(ReadFileToBuffer(dir + "/none", bytes));
    EXPECT_FALSE(ReadFileToBuffer(dir, bytes));

    // A sparse file above the limit is refused without reading it.
    int fd = ::open((dir + "/big.bin").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, kMaxReadFileBytes + 1), 0);
    ::close(fd);
    EXPECT_FALSE(ReadFileToBuffer(dir + "/big.bin", bytes));
    // The buffer still holds the 5 bytes from the first read after three refusals, so a failed
    // read leaves it alone.
    EXPECT_EQ(bytes.size(), 5u);

    EXPECT_TRUE(CanAppendToFile(dir + "/f.bin"));
    // A file that does not exist yet can be appended to when its folder exists.
    EXPECT_TRUE(CanAppendToFile(dir + "/new.log"));
    EXPECT_EQ(GetFileSize(dir + "/new.log"), 0);
    EXPECT_FALSE(CanAppendToFile(dir + "/no/such/x.log"));
    EXPECT_GT(GetFreeDiskSpace(dir), 0);
    // A path that cannot be examined gives -1, unlike GetFileSize's 0.
    EXPECT_EQ(GetFreeDiskSpace(dir + "/no/such"), -1);
}

TEST_F(FilesTest, DescriptorsAndMappingsAtUnalignedOffsets)
{
    std::string data;
    // Byte i is 'A' + i % 26, so any offset's expected value is easy to work out.
    for (int i = 0; i < 10000; ++i)
        data += static_cast<char>('A' + i % 26);
    int fd = FileOpen(dir + "/m.bin", 1);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(FileWrite(fd, data.data(), data.size()));
    FileClose(fd);

    fd = FileOpen(dir + "/m.bin", 2);
    ASSERT_GE(fd, 0);
    CFileMapping mapping;
    // mmap only accepts page-aligned offsets, so asking for 4097 shows that the returned pointer
    // lands on that exact byte inside a mapping that starts earlier.
    const uint8_t* p = FileMapReadOnly(fd, 4097, 100, mapping);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p), 100), data.substr(4097, 100));
    FileUnmap(mapping);
    // Unmapping clears the record's base.
    EXPECT_EQ(mapping.base, nullptr);
    // A negative offset gives no mapping.
    EXPECT_EQ(FileMapReadOnly(fd, -1, 10, mapping), nullptr);

    char buffer[8];
    size_t count = 0;
    // Offset 26 starts the second run of the alphabet, hence "ABC".
    EXPECT_TRUE(FileSeek(fd, 26));
    EXPECT_TRUE(FileRead(fd, buffer, 3, &count));
    EXPECT_EQ(std::string(buffer, count), "ABC");
    // The new position is returned: 10000 - 2 = 9998.
    EXPECT_EQ(FileSeekFrom(fd, -2, SEEK_END), 9998);
    // Asking for 8 with only 2 bytes left still succeeds and reports a count of 2; the next read
    // at the end fails.
    EXPECT_TRUE(FileRead(fd, buffer, 8, &count));
    EXPECT_EQ(count, 2u);
    EXPECT_FALSE(FileRead(fd, buffer, 8, &count));
    FileClose(fd);

    EXPECT_TRUE(FileRename(dir + "/m.bin", dir + "/n.bin"));
    EXPECT_TRUE(FileUnlink(dir + "/n.bin"));
    // A second unlink of the same name fails.
    EXPECT_FALSE(FileUnlink(dir + "/n.bin"));
}

TEST(RectTest, TouchingEdgesDoNotOverlap)
{
    EXPECT_TRUE(IntRectsOverlap({0, 0, 10, 10}, {5, 5, 15, 15}));
    // Rectangles that only meet at 10, side by side or one above the other, do not overlap; one
    // lying inside another does.
    EXPECT_FALSE(IntRectsOverlap({0, 0, 10, 10}, {10, 0, 20, 10}));
    EXPECT_FALSE(IntRectsOverlap({0, 0, 10, 10}, {0, 10, 10, 20}));
    EXPECT_TRUE(IntRectsOverlap({0, 0, 10, 10}, {2, 2, 3, 3}));
}

} // namespace
