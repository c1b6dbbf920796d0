/*
 * Window-free builds answer every request for the window by explaining that it is missing.
 */
#include "program_start.h"

namespace pelvorin {

int RunWindow(int, char *[])
{
    return WithoutWindow("this build has no window");
}

} // namespace pelvorin
