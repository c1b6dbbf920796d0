#include "program_start.h"

int RunWindow(int, char *[])
{
    return WithoutWindow("this build has no window");
}
