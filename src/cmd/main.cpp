#include "cmd/buildinfo.h"

int main() { return 0; }
