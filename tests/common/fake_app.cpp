// Stands in for the app in the swap script's tests: appends "<pid> <exe> <BUILD>"
// to $FAKE_VELLORAN_LOG (BUILD read beside its bin folder), then stays for
// $FAKE_VELLORAN_SECONDS seconds (default 0) and exits. No Qt.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include <climits>
#include <unistd.h>

int main()
{
    char exe[PATH_MAX] = {};
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    const std::string self = n > 0 ? std::string(exe, size_t(n)) : std::string();
    std::string build = "none";
    const std::string::size_type bin = self.rfind("/bin/");
    if (bin != std::string::npos) {
        std::ifstream in(self.substr(0, bin) + "/BUILD");
        std::string line;
        if (in && std::getline(in, line))
            build = line;
    }
    if (const char *log = std::getenv("FAKE_VELLORAN_LOG")) {
        std::ofstream out(log, std::ios::app);
        out << getpid() << ' ' << self << ' ' << build << '\n';
    }
    int seconds = 0;
    if (const char *s = std::getenv("FAKE_VELLORAN_SECONDS"))
        seconds = std::atoi(s);
    if (seconds > 0)
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
    return 0;
}
