// Opens COM1 through the Port library as the programs load it, sets the
// sensor's lines, then answers each line on stdin with the library's CTSRISES
// (or "no CTSRISES" where it lacks the entry).
#include "Module1.h"
#include "PortHandling.h"

#include <cstdio>
#include <iostream>
#include <string>

int main()
{
    const PortEntries &port = Module1::entries();
    const auto ctsRises = Module1::ctsRises();
    std::printf("OPENCOM %d\n", port.OPENCOM("COM1,9600,N,8,1"));
    SetSensorLines(port);
    std::fflush(stdout);
    for (std::string line; std::getline(std::cin, line);) {
        if (ctsRises)
            std::printf("%lld\n", static_cast<long long>(ctsRises()));
        else
            std::printf("no CTSRISES\n");
        std::fflush(stdout);
    }
    port.CLOSECOM();
    return 0;
}
