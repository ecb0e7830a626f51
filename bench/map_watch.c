/* Watches the X server for a top-level window of a given title, so that a
   native program and a Windows program under Wine are timed by the same
   clock and the same rule: a window counts once it is mapped.

     map_watch TITLE TIMEOUT_MS

   Prints "ready" once it is watching, then "mapped US" when a window of
   that title is mapped and "gone US" when it is unmapped or destroyed
   (US: the real-time clock in microseconds, as bash's EPOCHREALTIME), and
   exits 0; prints "timeout" and exits 1 if either takes over TIMEOUT_MS. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>

static long long nowUs(void)
{
    struct timeval now;
    gettimeofday(&now, NULL);
    return (long long)now.tv_sec * 1000000 + now.tv_usec;
}

static int hasTitle(Display *display, Window window, const char *title)
{
    XTextProperty name;
    int same = 0;
    if (XGetWMName(display, window, &name) && name.value) {
        same = strcmp((const char *)name.value, title) == 0;
        XFree(name.value);
    }
    return same;
}

static int ignoreErrors(Display *display, XErrorEvent *error)
{
    (void)display;
    (void)error;
    return 0;  /* a window may be destroyed before it is looked at */
}

/* The next event, or 0 once the deadline has passed. */
static int nextEvent(Display *display, long long deadlineUs, XEvent *event)
{
    while (!XPending(display)) {
        long long left = deadlineUs - nowUs();
        if (left <= 0)
            return 0;
        struct pollfd connection = {ConnectionNumber(display), POLLIN, 0};
        poll(&connection, 1, (int)(left / 1000) + 1);
    }
    XNextEvent(display, event);
    return 1;
}

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: map_watch TITLE TIMEOUT_MS\n");
        return 2;
    }
    const char *title = argv[1];
    long long timeoutUs = atoll(argv[2]) * 1000;
    Display *display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "map_watch: cannot open the X display\n");
        return 2;
    }
    XSetErrorHandler(ignoreErrors);
    Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);
    printf("ready\n");
    fflush(stdout);

    long long deadline = nowUs() + timeoutUs;
    Window shown = 0;
    XEvent event;
    while (nextEvent(display, deadline, &event)) {
        if (!shown && event.type == MapNotify && event.xmap.event == root) {
            long long mappedUs = nowUs();
            /* A title set only after the map is caught by its property change. */
            XSelectInput(display, event.xmap.window, PropertyChangeMask | StructureNotifyMask);
            if (hasTitle(display, event.xmap.window, title)) {
                shown = event.xmap.window;
                printf("mapped %lld\n", mappedUs);
            }
        } else if (!shown && event.type == PropertyNotify && event.xproperty.atom == XA_WM_NAME) {
            if (hasTitle(display, event.xproperty.window, title)) {
                shown = event.xproperty.window;
                printf("mapped %lld\n", nowUs());
            }
        } else if (shown && ((event.type == UnmapNotify && event.xunmap.window == shown)
                             || (event.type == DestroyNotify && event.xdestroywindow.window == shown))) {
            printf("gone %lld\n", nowUs());
            return 0;
        } else {
            continue;
        }
        fflush(stdout);
        if (shown)
            deadline = nowUs() + timeoutUs;
    }
    printf("timeout\n");
    return 1;
}
