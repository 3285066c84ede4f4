#include <cstdio>

int main() {
    std::fprintf(stderr, "kelprep: no command\n");
    return 1;
}
