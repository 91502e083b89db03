// The text of every error code the file statements produce. Code 90 is the driver's own: its text
// is what the driver posted with set_driver_error.
#include "nxrun/runtime.h"

#include <algorithm>
#include <array>
#include <utility>

namespace nx {
namespace {

constexpr std::pair<int, const char *> kTexts[] = {
    {-1, "No Error"},
    {0, "No Error"},
    {2, "File Not Found"},
    {3, "Path Not Found"},
    {4, "Too Many Open Files"},
    {5, "Access Denied"},
    {6, "Invalid File Handle"},
    {8, "Insufficient Memory"},
    {17, "Not Same Device"},
    {32, "File Is Already Locked"},
    {33, "Record Not Available"},
    {35, "Record Not Found"},
    {36, "Invalid Data File"},
    {37, "File Not Open"},
    {39, "Disk Full"},
    {40, "Creates Duplicate Key"},
    {43, "Record Is Already Held"},
    {45, "Invalid Filename"},
    {46, "Keys Need To Be Rebuilt"},
    {47, "Invalid Record Declaration"},
    {50, "Byte-Range Locks Not Supported"},
    {52, "File Already Open"},
    {54, "No Create Attribute"},
    {56, "Not Allowed During A Transaction"},
    {63, "Exclusive Access Required"},
    {75, "Invalid Field Type Descriptor"},
    {76, "Invalid Index String"},
    {79, "Unsupported Data Type In File"},
    {80, "Unsupported File Driver Function"},
    {81, "Unknown Error Posted"},
    {89, "Record Changed By Another Station"},
};

} // namespace

std::string error_text(int code)
{
    if (code == 90)
        return driver_error_text().empty() ? std::string("File System Error") : driver_error_text();
    auto it = std::find_if(std::begin(kTexts), std::end(kTexts), [code](const auto &e) { return e.first == code; });
    if (it != std::end(kTexts))
        return it->second;
    return "Error " + std::to_string(code);
}

} // namespace nx
