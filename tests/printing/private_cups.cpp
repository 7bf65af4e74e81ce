/*
 * Runs a throwaway cupsd for tests and drives it with the CUPS command line tools. start() builds
 * a temporary folder, writes both configuration files into it, points the process environment at
 * the new socket, spawns the scheduler and polls until it accepts a connection. The queue methods
 * go through run_tool(), whose children inherit that environment and so talk to this scheduler.
 * The destructor stops the process first and then deletes the folder. Since the environment is
 * shared by the whole process, CUPS_SERVER names the instance started last.
 */
#include "private_cups.h"

#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

extern char** environ;

namespace qel::testing {
namespace {

namespace stdfs = std::filesystem;

// Searches PATH through posix_spawnp, which reports failure by its return value and not by errno.
// The child gets the current environ, so variables set before the call reach it. The caller has to
// wait for the returned pid.
pid_t spawn(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    // These pointers borrow the strings in argv, which outlive the call; the cast only satisfies
    // the C signature.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
    return pid;
}

// Tests for a listener, not for the file: a socket path that exists with nobody accepting still
// counts as no answer.
bool socket_answers(const stdfs::path& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address starts zeroed and at most size minus one bytes are copied, so the path stays
    // terminated.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

}  // namespace

// On success the caller owns the object and must delete it, as the destructor is what ends the
// scheduler.
std::expected<PrivateCups*, std::string> PrivateCups::start() {
    auto* cups = new PrivateCups();
    std::string pattern = (stdfs::temp_directory_path() / "qel-cups-XXXXXX").string();
    // mkdtemp replaces the X characters in place, hence the writable buffer, and creates the
    // folder for its owner alone; the permissions are widened below.
    if (!mkdtemp(pattern.data())) return std::unexpected("mkdtemp failed");
    cups->folder_ = pattern;
    const stdfs::path& dir = cups->folder_;
    // The scheduler's helpers run as lp and must reach the spool below.
    stdfs::permissions(dir, stdfs::perms::owner_all | stdfs::perms::group_read | stdfs::perms::group_exec |
                                stdfs::perms::others_read | stdfs::perms::others_exec);
    for (const char* sub : {"spool/tmp", "cache", "state", "log"}) stdfs::create_directories(dir / sub);
    const stdfs::path socket_path = dir / "cups.sock";
    // The temporary stream closes at the end of the statement, so the file is complete before
    // cupsd reads it.
    std::ofstream(dir / "cupsd.conf") << "Listen " << socket_path.string() << "\n"
                                      << "Browsing No\nWebInterface No\nDefaultAuthType None\nLogLevel warn\n"
                                      << "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                      << "<Policy default>\n  <Limit All>\n    Order allow,deny\n    Allow all\n"
                                      << "  </Limit>\n</Policy>\n";
    std::ofstream(dir / "cups-files.conf") << "FileDevice Yes\nUser lp\nGroup lp\nSystemGroup root\n"
                                           << "ServerBin /usr/lib/cups\n"
                                           << "ServerRoot " << dir.string() << "\n"
                                           << "RequestRoot " << (dir / "spool").string() << "\n"
                                           << "TempDir " << (dir / "spool/tmp").string() << "\n"
                                           << "CacheDir " << (dir / "cache").string() << "\n"
                                           << "StateDir " << (dir / "state").string() << "\n"
                                           << "ErrorLog " << (dir / "log/error_log").string() << "\n"
                                           << "AccessLog " << (dir / "log/access_log").string() << "\n"
                                           << "PageLog " << (dir / "log/page_log").string() << "\n";
    setenv("CUPS_SERVER", socket_path.c_str(), 1);
    unsetenv("PRINTER");
    unsetenv("LPDEST");
    // With -f cupsd stays in the foreground, so the spawned pid is the scheduler itself and the
    // destructor can signal and reap it.
    cups->pid_ = spawn({"/usr/sbin/cupsd", "-f", "-c", (dir / "cupsd.conf").string(), "-s",
                        (dir / "cups-files.conf").string()});
    if (cups->pid_ < 0) {
        delete cups;
        return std::unexpected("cannot start cupsd");
    }
    // 300 tries with 50 ms pauses allow about 15 seconds for startup.
    for (int i = 0; i < 300; ++i) {
        if (socket_answers(socket_path)) return cups;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    delete cups;
    return std::unexpected("cupsd does not answer on its socket");
}

PrivateCups::~PrivateCups() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        // Waiting before the removal keeps the scheduler from writing into a folder that is being
        // deleted.
        waitpid(pid_, &status, 0);
    }
    if (!folder_.empty()) {
        std::error_code ignored;
        stdfs::remove_all(folder_, ignored);
    }
}

int PrivateCups::run_tool(const std::string& tool, const std::vector<std::string>& arguments) const {
    std::vector<std::string> argv{tool};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const pid_t pid = spawn(argv);
    if (pid < 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    // A tool that was ended by a signal gives -1, the same as one that could not be started.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool PrivateCups::add_socket_queue(const std::string& name, std::uint16_t port) const {
    // The place of -E matters to lpadmin: after -p it enables the queue and lets it accept jobs,
    // before -p it would ask for encryption.
    return run_tool("lpadmin", {"-p", name, "-E", "-v", "socket://127.0.0.1:" + std::to_string(port)}) == 0;
}

bool PrivateCups::add_pdf_driver_queue(const std::string& name, std::uint16_t port) const {
    const stdfs::path ppd = folder_ / "pdf-printer.ppd";
    // Written once and then shared by later queues of this instance. Sizes are in points, 72 to
    // the inch: 288 by 432 is 4 by 6 inches.
    if (!stdfs::exists(ppd))
        std::ofstream(ppd) << "*PPD-Adobe: \"4.3\"\n*FormatVersion: \"4.3\"\n*FileVersion: \"1.0\"\n"
                           << "*LanguageVersion: English\n*LanguageEncoding: ISOLatin1\n*PCFileName: \"PDFPRN.PPD\"\n"
                           << "*Manufacturer: \"Test\"\n*Product: \"(PDF Printer)\"\n*ModelName: \"PDF Printer\"\n"
                           << "*ShortNickName: \"PDF Printer\"\n*NickName: \"PDF Printer\"\n"
                           << "*PSVersion: \"(3010.000) 0\"\n*LanguageLevel: \"3\"\n*ColorDevice: False\n"
                           << "*DefaultColorSpace: Gray\n*FileSystem: False\n*Throughput: \"1\"\n"
                           // The printer takes PDF itself: the scheduler passes it on as it is.
                           << "*cupsFilter2: \"application/pdf application/pdf 0 -\"\n"
                           << "*OpenUI *PageSize: PickOne\n*DefaultPageSize: A4\n"
                           << "*PageSize A4: \"<</PageSize[595 842]>>setpagedevice\"\n"
                           << "*PageSize w288h432: \"<</PageSize[288 432]>>setpagedevice\"\n*CloseUI: *PageSize\n"
                           << "*DefaultImageableArea: A4\n*ImageableArea A4: \"0 0 595 842\"\n"
                           << "*ImageableArea w288h432: \"0 0 288 432\"\n"
                           << "*DefaultPaperDimension: A4\n*PaperDimension A4: \"595 842\"\n"
                           << "*PaperDimension w288h432: \"288 432\"\n";
    return run_tool("lpadmin", {"-p", name, "-E", "-v", "socket://127.0.0.1:" + std::to_string(port), "-P",
                                ppd.string()}) == 0;
}

}  // namespace qel::testing
