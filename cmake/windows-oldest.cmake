# The oldest Windows the program runs on and its installer installs on:
# Windows 7 SP1. The program's header and the headers it is compiled with
# say it (cmake/windows.cmake), and so does the installer (cmake/msi.cmake).
# Nothing older: the SHA-256 has the system keep its hash objects' memory,
# which came with Windows 7.
set(PIM2NB0_WINDOWS_OLDEST "Windows 7 SP1")
set(PIM2NB0_WINDOWS_MAJOR 6)
set(PIM2NB0_WINDOWS_MINOR 1)
set(PIM2NB0_WINDOWS_SERVICE_PACK 1)
