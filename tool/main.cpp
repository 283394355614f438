// Entry of vantrel.
#include "Driver.h"

int main(int argc, char** argv)
{
    return runVantrel(argc, argv);
}
