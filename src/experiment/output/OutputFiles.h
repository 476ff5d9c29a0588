#pragma once

#include <sys/types.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// An output could not be opened (the program refuses to run) or written (it fails): the option
// it was asked with (its long name) and the reason, naming the file and the system's reason.
// The text is the command line's: "--out: cannot write 's.csv': No space left on device".
struct OutputError : std::runtime_error {
    OutputError(const std::string& option, const std::string& reason)
        : std::runtime_error("--" + option + ": " + reason), Option(option), Reason(reason)
    {
    }
    std::string Option;
    std::string Reason;
};

// One output file of the program, written as Unix tools write theirs:
//  - "-", /dev/stdout, /dev/fd/N and /proc/self/fd/N are written to that descriptor as it
//    stands (appended to, when the shell opened it so);
//  - any other path that is not a regular file (a device, a FIFO, a socket) is opened and
//    written in place, never replaced;
//  - a regular file, or a new name, is written under a temporary name beside it (beside the
//    file a symbolic link leads to) and renamed into place by Commit, keeping the permission
//    bits of the file it replaces; until then the temporary file is removed when the output is
//    destroyed or the program ends at an interrupt.
class OutputFile {
public:
    // Opens the output; throws OutputError.
    OutputFile(std::string option, std::string path);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Buffered; throws OutputError.
    void Write(std::string_view text);
    // Writes out everything buffered, and for a regular file makes sure it is on disk and closes
    // it; throws OutputError.
    void Finish();
    // Puts a finished regular file into place; throws OutputError.
    void Commit();

    bool Regular() const { return Kind == Way::Beside; }
    // Whether an output at `path` would be a regular file written beside it and renamed into
    // place (an existing regular file or a new name), told without opening it.
    static bool RegularOrNew(const std::string& path);
    // Removes what earlier writes of the file at `path` left beside it when they were killed
    // before they could clean up: regular files named as its temporaries are (".NAME.XXXXXX").
    static void RemoveStaleTemporaries(const std::string& path);
    // Whether two outputs would write to the same file or both to standard output.
    bool SameAs(const OutputFile& other) const;
    const std::string& Option() const { return OptionName; }
    // The path as given.
    const std::string& Path() const { return Given; }

private:
    enum class Way { Descriptor, InPlace, Beside };
    [[noreturn]] void Fail(int error) const;
    void WriteOut(std::string_view text);
    void Drain();

    std::string OptionName;
    std::string Given;
    std::string Shown;      // the name in messages
    std::string Target;     // where a regular file goes
    std::string Temporary;  // its temporary name
    Way Kind = Way::InPlace;
    int Descriptor = -1;
    int Slot = -1;
    bool Committed = false;
    // What the output is, to tell two that are the same apart.
    bool StandardOutput = false;
    bool Existing = false;
    dev_t Device = 0;
    ino_t Inode = 0;
    std::string Resolved;
    std::string Buffer;
};

// Every output of one invocation, and the rule that they appear all or none: Complete writes
// out and finishes every one (standard output included), and only then, unless an interrupt
// came meanwhile, renames the regular files into place. What can still happen is a failure
// between two renames (the disk removed, say), which leaves the earlier ones in place.
class OutputFileSet {
public:
    // Opens an output; refuses one that names the same file as an earlier one, or standard
    // output a second time. Throws OutputError. The output lives as long as this set.
    OutputFile& Add(const std::string& option, const std::string& path);
    // Refuses (throws OutputError) an output of another kind that names the same file as one of
    // these.
    void CheckApart(const OutputFile& file) const;

    // Throws OutputError; ends the program as an interrupt does when one has come.
    void Complete();

private:
    std::vector<std::unique_ptr<OutputFile>> Files;
};
