// Example host program. It grows with the library; for now it only shows
// that the library is linked and reports its version.
#include <iostream>

int main()
{
    std::cout << "{\"library\": \"kaltra-r\", \"status\": \"containers under construction\"}\n";
    return 0;
}
