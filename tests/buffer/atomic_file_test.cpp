// SPDX-License-Identifier: GPL-3.0-or-later
// The atomic writer on its own: whatever way a save fails, the target is as
// it was, no temporary file is left, and the reason is kept.
#include "buffer/atomic_file.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "buffer_fixture.h"

namespace {

class AtomicFileTest : public BufferTest {};

TEST_F(AtomicFileTest, EveryFailureRemovesTheTemporaryFile) {
    const std::string target = PathOf("keep.bin");
    // Twice the 4096-byte limit set below, so the data cannot fit in full.
    const std::string block(8192, 'n');
    struct Case {
        const char* name;
        int error;  // the reason the writer must give
        // Returns true if the writer claimed success at any step that should fail. The lambdas
        // capture nothing, so they convert to this plain pointer.
        bool (*run)(AtomicFileWriter&, const std::string&);
    } cases[] = {
        {"a write past the file-size limit", EFBIG,
         [](AtomicFileWriter& w, const std::string& data) {
             FileSizeLimit limit(4096);
             return w.Write(data.data(), data.size()) && w.Commit();
         }},
        {"a commit after a failed write", EFBIG,
         [](AtomicFileWriter& w, const std::string& data) {
             {
                 // The limit ends with this block. The later calls could succeed as far as the
                 // system goes, so they fail only because the writer remembers the first error.
                 FileSizeLimit limit(4096);
                 (void)w.Write(data.data(), data.size());
             }
             // With || a success of either call makes the case fail: both the write and the commit
             // must refuse.
             return w.Write("x", 1) || w.Commit();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFileBytes(target, std::string("old"));
        AtomicFileWriter writer;
        ASSERT_TRUE(writer.Open(target));
        EXPECT_FALSE(c.run(writer, block));
        EXPECT_EQ(writer.Error(), c.error);
        EXPECT_EQ(ReadFileText(target), "old");
        EXPECT_EQ(FilesInDir(), std::vector<std::string>{"keep.bin"});
    }
    {
        // Neither committed nor failed, only destroyed: leaving the block must remove the
        // temporary file and keep the target.
        AtomicFileWriter dropped;
        ASSERT_TRUE(dropped.Open(target));
        ASSERT_TRUE(dropped.Write(block.data(), block.size()));
        EXPECT_EQ(FilesInDir().size(), 2u);  // the target and the temporary file
    }
    EXPECT_EQ(ReadFileText(target), "old");
    EXPECT_EQ(FilesInDir(), std::vector<std::string>{"keep.bin"});
}

TEST_F(AtomicFileTest, OpenSaysWhyATargetCannotBeWritten) {
    struct Case {
        std::string path;
        int error;
        std::string problem;
    };
    std::vector<Case> cases = {{PathOf("none/x.bin"), ENOENT, "No such file or directory"},
                               {Dir, EISDIR, "Is a directory"},
                               {PathOf("x/"), EISDIR, "Is a directory"},
                               {"", EISDIR, "Is a directory"}};
    // A file the user may write in a folder that takes no new file: the
    // reason is the temporary file's, for the file itself is there.
    if (access("/proc/version", W_OK) == 0)
        cases.push_back(
            {"/proc/version", ENOENT, "no temporary file can be made in /proc (No such file or directory)"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        AtomicFileWriter writer;
        EXPECT_FALSE(writer.Open(c.path));
        EXPECT_EQ(writer.Error(), c.error);
        EXPECT_EQ(writer.Problem(), c.problem);
        EXPECT_FALSE(writer.Write("x", 1));
        EXPECT_FALSE(writer.Commit());
    }
    EXPECT_TRUE(FilesInDir().empty());
}

TEST_F(AtomicFileTest, ACommittedFileIsWholeAndTheTemporaryGone) {
    const std::string target = PathOf("new.bin");
    AtomicFileWriter writer;
    ASSERT_TRUE(writer.Open(target));
    // A new target goes through a temporary file, not written in place, which the check before the
    // commit relies on.
    EXPECT_FALSE(writer.InPlace());
    ASSERT_TRUE(writer.Write("abc", 3));
    ASSERT_TRUE(writer.Write("def", 3));
    EXPECT_FALSE(std::filesystem::exists(target));  // nothing shows before the commit
    ASSERT_TRUE(writer.Commit());
    EXPECT_EQ(writer.Error(), 0);
    EXPECT_EQ(ReadFileText(target), "abcdef");
    EXPECT_EQ(FilesInDir(), std::vector<std::string>{"new.bin"});
}

}  // namespace
