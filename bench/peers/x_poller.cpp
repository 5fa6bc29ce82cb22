// Reads the screen from outside: starts a program on the X server and polls
// the root window until the road network is on it, then prints the time
// from the start of the program in milliseconds and ends it. The road
// network is there when enough pixels have its purple (a red and a blue
// well above the green), which nothing else on the app's screen has.
//
//   x_poller TIMEOUT-MS MIN-PIXELS PROGRAM ARGS...
// Prints "on-screen MS PIXELS", or "never" and exits 1.
//   x_poller --count
// Prints how many such pixels the screen shows now.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

long purplePixels(const XImage* image) {
    long n = 0;
    for (int y = 0; y < image->height; ++y) {
        const auto* row = reinterpret_cast<const unsigned char*>(image->data) +
                          static_cast<long>(y) * image->bytes_per_line;
        for (int x = 0; x < image->width; ++x) {
            const unsigned char* p = row + 4 * x;  // B, G, R, unused
            const int b = p[0], g = p[1], r = p[2];
            if (r - g > 40 && b - g > 40 && r > 100) ++n;
        }
    }
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    const bool countOnly = argc == 2 && std::strcmp(argv[1], "--count") == 0;
    if (argc < 4 && !countOnly) {
        std::fprintf(stderr, "usage: x_poller TIMEOUT-MS MIN-PIXELS PROGRAM ARGS...\n");
        return 2;
    }
    const int timeoutMs = countOnly ? 0 : std::atoi(argv[1]);
    const long minPixels = countOnly ? 0 : std::atol(argv[2]);
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "x_poller: no X display\n");
        return 2;
    }
    const int screen = DefaultScreen(display);
    const Window root = RootWindow(display, screen);
    XWindowAttributes attrs;
    XGetWindowAttributes(display, root, &attrs);
    if (attrs.depth != 24 || !XShmQueryExtension(display)) {
        std::fprintf(stderr, "x_poller: needs a 24-bit screen with MIT-SHM\n");
        return 2;
    }
    XShmSegmentInfo shm{};
    XImage* image = XShmCreateImage(display, attrs.visual, 24, ZPixmap, nullptr, &shm,
                                    attrs.width, attrs.height);
    shm.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(image->bytes_per_line) * image->height,
                       IPC_CREAT | 0600);
    shm.shmaddr = image->data = static_cast<char*>(shmat(shm.shmid, nullptr, 0));
    shm.readOnly = False;
    XShmAttach(display, &shm);
    XSync(display, False);
    shmctl(shm.shmid, IPC_RMID, nullptr);

    if (countOnly) {
        XShmGetImage(display, root, image, 0, 0, AllPlanes);
        std::printf("%ld\n", purplePixels(image));
        return 0;
    }
    const auto t0 = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
        int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 1);
        dup2(devnull, 2);
        execv(argv[3], argv + 3);
        _exit(127);
    }
    int rc = 1;
    long pixels = 0;
    while (true) {
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        if (ms > timeoutMs) break;
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child) {
            std::fprintf(stderr, "x_poller: the program ended before showing the network\n");
            std::printf("never\n");
            return 1;
        }
        XShmGetImage(display, root, image, 0, 0, AllPlanes);
        pixels = purplePixels(image);
        if (pixels >= minPixels) {
            const double at = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            std::printf("on-screen %.1f %ld\n", at, pixels);
            rc = 0;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (rc != 0) std::printf("never %ld\n", pixels);
    std::fflush(stdout);
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    XShmDetach(display, &shm);
    shmdt(shm.shmaddr);
    XCloseDisplay(display);
    return rc;
}
