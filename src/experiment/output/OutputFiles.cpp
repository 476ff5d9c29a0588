/*
 * Writes the program's outputs so that regular files appear under their names only when complete.
 * The OutputFile constructor picks one of three ways to write from the path; Write gathers text in
 * a buffer, Finish empties it, and Commit renames a temporary file into place. Finish must come
 * before Commit, which does not write out the buffer itself. OutputFileSet keeps that order across
 * several outputs. A temporary file's name is also registered with Interruption from its creation
 * until the output is destroyed.
 */
#include "experiment/output/OutputFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "experiment/run/Interruption.h"
#include "experiment/output/StandardStreams.h"

namespace {

// Paths that name a descriptor this process already has open.
std::optional<int> DescriptorNamed(const std::string& path)
{
    if (path == "-" || path == "/dev/stdout")
        return STDOUT_FILENO;
    if (path == "/dev/stderr")
        return STDERR_FILENO;
    for (const std::string prefix : {"/dev/fd/", "/proc/self/fd/"}) {
        // The bare prefix, with no number after it, does not match either.
        if (path.size() <= prefix.size() || path.compare(0, prefix.size(), prefix) != 0)
            continue;
        const std::string number = path.substr(prefix.size());
        // Six digits at most keep atoi within an int. "/dev/fd/3" gives 3, while "/dev/fd/3x"
        // gives nothing and is handled as an ordinary path.
        if (number.size() > 6 || number.find_first_not_of("0123456789") != std::string::npos)
            return std::nullopt;
        return std::atoi(number.c_str());
    }
    return std::nullopt;
}

std::string Folder(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    // "a/s.csv" gives "a", and "/s.csv" gives "/" where a plain cut would leave an empty name.
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string Leaf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::optional<std::string> RealPath(const std::string& path)
{
    char resolved[PATH_MAX];
    // The constructor reports errno after an empty result, so nothing that changes it may be added
    // on this path.
    if (realpath(path.c_str(), resolved) == nullptr)
        return std::nullopt;
    return std::string(resolved);
}

mode_t NewFileMode()
{
    // The process's umask can only be read by setting it; it is read once, at the first output,
    // before any thread starts.
    static const mode_t mask = [] {
        const mode_t old = umask(022);
        umask(old);
        return old;
    }();
    // With a umask of 027 this is 0640. The mode has to be set explicitly because mkostemp creates
    // its file as 0600.
    return 0666 & ~mask;
}

}  // namespace

OutputFile::OutputFile(std::string option, std::string path)
    : OptionName(std::move(option)), Given(path), Shown(path), Target(path)
{
    struct stat status {};
    if (const std::optional<int> descriptor = DescriptorNamed(path)) {
        Kind = Way::Descriptor;
        StandardOutput = *descriptor == STDOUT_FILENO;
        if (path == "-")
            Shown = "standard output";
        if (StandardStreams::WasClosed(*descriptor))
            Fail(EBADF);
        // A duplicate numbered 3 or higher, so the destructor can close it and leave the original
        // descriptor open. Both share one file offset and append mode.
        Descriptor = fcntl(*descriptor, F_DUPFD_CLOEXEC, 3);
        if (Descriptor < 0 || fstat(Descriptor, &status) != 0)
            Fail(errno);
        Existing = true;
    } else if (stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
        Kind = Way::InPlace;
        // Neither O_CREAT nor O_TRUNC: what is there is used as it stands. Opening a FIFO waits
        // here until it has a reader.
        Descriptor = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (Descriptor < 0)
            Fail(errno);
        Existing = true;
    } else {
        Kind = Way::Beside;
        mode_t mode = NewFileMode();
        if (stat(path.c_str(), &status) == 0) {
            Existing = true;
            // Permission bits only, without the file type that st_mode also carries.
            mode = status.st_mode & 07777;
            // Through a symbolic link to the file it leads to.
            if (const std::optional<std::string> real = RealPath(path))
                Target = *real;
        } else if (errno != ENOENT) {
            Fail(errno);
        } else if (const std::optional<std::string> folder = RealPath(Folder(path))) {
            // For a new name, which has no inode to compare yet: the folder's real path makes
            // "s.csv" and "./s.csv" equal in SameAs.
            Resolved = *folder + "/" + Leaf(path);
        } else {
            Fail(errno);
        }
        // In the target's own folder, because rename cannot cross file systems. For "s.csv" the
        // pattern is "./.s.csv.XXXXXX", and mkostemp overwrites the six X's within the string.
        std::string name = Folder(Target) + "/." + Leaf(Target) + ".XXXXXX";
        Descriptor = mkostemp(name.data(), O_CLOEXEC);
        if (Descriptor < 0)
            Fail(errno);
        Temporary = name;
        Slot = Interruption::RegisterTemporary(Temporary);
        if (Slot < 0 || fchmod(Descriptor, mode) != 0) {
            // errno is saved before unlink can change it. The file is removed here because the
            // destructor does not run for an object whose constructor throws.
            const int error = Slot < 0 ? ENAMETOOLONG : errno;
            unlink(Temporary.c_str());
            Interruption::ForgetTemporary(Slot);
            Temporary.clear();
            Fail(error);
        }
    }
    if (Existing) {
        Device = status.st_dev;
        Inode = status.st_ino;
    }
}

OutputFile::~OutputFile()
{
    // Finish sets the descriptor to -1 once it takes over closing, so it is not closed twice. The
    // temporary is unlinked before its slot is given up, so it stays registered for as long as it
    // exists.
    if (Descriptor >= 0)
        close(Descriptor);
    if (!Temporary.empty() && !Committed)
        unlink(Temporary.c_str());
    Interruption::ForgetTemporary(Slot);
}

void OutputFile::Fail(int error) const
{
    // Only the real standard output goes without quotes; a file that happens to have that name is
    // quoted.
    const std::string where = Kind == Way::Descriptor && Shown == "standard output"
                                  ? "standard output"
                                  : "'" + Shown + "'";
    throw OutputError(OptionName, "cannot write " + where + ": " + std::strerror(error));
}

bool OutputFile::SameAs(const OutputFile& other) const
{
    if (StandardOutput && other.StandardOutput)
        return true;
    // Device and inode also match hard links and symbolic links to one file. An existing file and
    // a new name are never the same.
    if (Existing && other.Existing)
        return Device == other.Device && Inode == other.Inode;
    return !Existing && !other.Existing && Resolved == other.Resolved;
}

void OutputFile::WriteOut(std::string_view text)
{
    std::size_t at = 0;
    while (at < text.size()) {
        // write may accept only part of the text, so the loop goes on from `at`; an interrupted
        // call is simply repeated.
        const ssize_t written = write(Descriptor, text.data() + at, text.size() - at);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            Fail(errno);
        }
        at += static_cast<std::size_t>(written);
    }
}

void OutputFile::Drain()
{
    WriteOut(Buffer);
    Buffer.clear();
}

void OutputFile::Write(std::string_view text)
{
    constexpr std::size_t enough = std::size_t{1} << 20;
    // Only with an empty buffer, since otherwise this text would overtake what is waiting. With 10
    // bytes buffered, a 2 MiB text is appended and both go out together.
    if (Buffer.empty() && text.size() >= enough) {
        // A large text goes out as it is, without a copy.
        WriteOut(text);
        return;
    }
    Buffer.append(text);
    if (Buffer.size() >= enough)
        Drain();
}

void OutputFile::Finish()
{
    Drain();
    // The other kinds keep their descriptor open until the destructor.
    if (Kind != Way::Beside)
        return;
    // A full disk may show only now.
    if (fsync(Descriptor) != 0 && errno != EINVAL && errno != EROFS)
        Fail(errno);
    // Cleared before closing, so that the destructor does not close the number again if close
    // fails and Fail throws.
    const int descriptor = Descriptor;
    Descriptor = -1;
    if (close(descriptor) != 0)
        Fail(errno);
}

void OutputFile::Commit()
{
    if (Kind != Way::Beside || Committed)
        return;
    // Replaces an existing target in one step. Committed is set only on success, so after a
    // failure the destructor still removes the temporary.
    if (rename(Temporary.c_str(), Target.c_str()) != 0)
        Fail(errno);
    Committed = true;
}

bool OutputFile::RegularOrNew(const std::string& path)
{
    if (DescriptorNamed(path))
        return false;
    struct stat status {};
    // ENOENT also comes from a missing folder, so true does not promise that the output can be
    // opened.
    return stat(path.c_str(), &status) == 0 ? S_ISREG(status.st_mode) : errno == ENOENT;
}

void OutputFile::RemoveStaleTemporaries(const std::string& path)
{
    const std::string target = RealPath(path).value_or(path);
    const std::string folder = Folder(target);
    // For "s.csv" the prefix is ".s.csv.", so a match has 7 + 6 = 13 characters. A temporary in
    // use looks the same as a stale one, so this has to run before the path's output is opened.
    std::string prefix(1, '.');
    prefix.append(Leaf(target)).push_back('.');
    DIR* listing = opendir(folder.c_str());
    if (listing == nullptr)
        return;
    while (const dirent* entry = readdir(listing)) {
        const std::string name = entry->d_name;
        // mkostemp's six letters and digits.
        if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0 ||
            name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                   "0123456789",
                                   prefix.size()) != std::string::npos)
            continue;
        const std::string stale = folder + "/" + name;
        struct stat status {};
        // lstat does not follow links, so a symbolic link with a matching name is left alone.
        if (lstat(stale.c_str(), &status) == 0 && S_ISREG(status.st_mode))
            unlink(stale.c_str());
    }
    closedir(listing);
}

void OutputFileSet::CheckApart(const OutputFile& file) const
{
    for (const auto& earlier : Files)
        if (file.SameAs(*earlier))
            throw OutputError(file.Option(), "'" + file.Path() + "' is the same file as --" +
                                                 earlier->Option() + "'s");
}

OutputFile& OutputFileSet::Add(const std::string& option, const std::string& path)
{
    // Opened before the check, which needs its device and inode. If the check throws, the
    // unique_ptr destroys the output and its temporary goes with it.
    auto file = std::make_unique<OutputFile>(option, path);
    CheckApart(*file);
    Files.push_back(std::move(file));
    // The reference stays valid as the vector grows, because only the pointers move.
    return *Files.back();
}

void OutputFileSet::Complete()
{
    // The files first, then what goes straight out: a full disk stops the program before
    // anything reaches standard output.
    for (const auto& file : Files)
        if (file->Regular())
            file->Finish();
    for (const auto& file : Files)
        if (!file->Regular())
            file->Finish();
    const Interruption::Deferred held;
    // Looked at after everything is written but before the first rename, while each target still
    // has its old content.
    if (Interruption::Signal() != 0)
        Interruption::EnterLastPhase();
    for (const auto& file : Files)
        file->Commit();
}
