// A desktop's worth of processes for the poll pass's benchmarks: starts
// <count> sleeping children, one in four under a name as long as the kernel
// keeps (15 bytes) and one in ten ending at once and left unreaped, a zombie.
// Prints "ready: <count> processes, <zombies> zombies" once they are all
// there, then waits: for the end of its standard input when that is a pipe,
// otherwise for SIGTERM, SIGINT or SIGHUP. It then kills and reaps every
// child and exits. The children die with it whatever ends it.
//   process_crowd 500 &  ...  kill %1
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    const int count = argc == 2 ? std::atoi(argv[1]) : 0;
    if (count <= 0) {
        std::fprintf(stderr, "usage: process_crowd <count>\n");
        return 2;
    }
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGHUP);
    sigprocmask(SIG_BLOCK, &stops, nullptr);
    const pid_t crowd = getpid();

    std::vector<pid_t> children;
    int zombies = 0;
    for (int i = 0; i < count; ++i) {
        const bool zombie = i % 10 == 9;
        // Made before fork(): the child only calls async-signal-safe functions.
        const std::string name =
            i % 4 == 1 ? "a crowd member with a long name" : "crowd " + std::to_string(i);
        const pid_t child = fork();
        if (child < 0) {
            std::perror("process_crowd: fork");
            break;
        }
        if (child == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != crowd || zombie) {
                _exit(0);
            }
            prctl(PR_SET_NAME, name.c_str());
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            for (;;) {
                pause();
            }
        }
        children.push_back(child);
        zombies += zombie ? 1 : 0;
    }
    // Each zombie is there once it has ended; WNOWAIT leaves it unreaped.
    for (std::size_t i = 9; i < children.size(); i += 10) {
        siginfo_t info{};
        waitid(P_PID, static_cast<id_t>(children[i]), &info, WEXITED | WNOWAIT);
    }
    std::printf("ready: %zu processes, %d zombies\n", children.size(), zombies);
    std::fflush(stdout);

    struct stat input {};
    const bool input_is_pipe = fstat(STDIN_FILENO, &input) == 0 && S_ISFIFO(input.st_mode);
    pollfd waits[2] = {{signalfd(-1, &stops, SFD_CLOEXEC), POLLIN, 0},
                       {input_is_pipe ? STDIN_FILENO : -1, POLLIN, 0}};
    for (;;) {
        if (poll(waits, 2, -1) < 0) {
            continue;
        }
        if (waits[0].revents != 0) {
            break;
        }
        if (waits[1].revents != 0) {
            char byte = 0;
            if (read(STDIN_FILENO, &byte, 1) <= 0) {
                break;
            }
        }
    }
    for (const pid_t child : children) {
        kill(child, SIGKILL);
    }
    for (const pid_t child : children) {
        waitpid(child, nullptr, 0);
    }
    return 0;
}
