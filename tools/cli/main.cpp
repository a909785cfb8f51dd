#include <cstdio>
int main() {
    std::fputs("trawlet-cli: not built yet\n", stderr);
    return 2;
}
