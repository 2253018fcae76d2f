// Entry point of the LCD probe image: idles, so a test can call the driver
// and then let virtual time run while the controller scans.
extern "C" int main()
{
    for (;;) {
    }
}
