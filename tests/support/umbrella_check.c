/* The library's one header, as a C99 program includes it (the public_header_c99 test). */
#include "tamber/tamber.h"

int main(void) {
    return GetTamberVersion()[0] == '\0';
}
