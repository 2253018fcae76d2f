/*
 * proyecto.cpp - PLACEHOLDER entry point.
 *
 * Stands in for the application's start-up sequence and controller loop
 * until they land; it only lets the image link and run. Replace this file.
 */

extern "C" int main()
{
    for (;;) {
    }
}
