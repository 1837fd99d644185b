# Where `cmake --install` and the Debian package put things. Included before the subfolders,
# because the component lookup compiles in where the timer library sits relative to the
# programs.
include(GNUInstallDirs)

# libPulsix.so is the program's own component, loaded by path and never linked: it lives in a
# private folder, off the system's library path.
set(ULVO_INSTALL_PRIVATELIBDIR "lib/ulvo" CACHE STRING
    "Folder below the prefix for the program's private libraries (libPulsix.so)")
file(RELATIVE_PATH ULVO_PRIVATELIBDIR_FROM_BINDIR
     "/prefix/${CMAKE_INSTALL_BINDIR}" "/prefix/${ULVO_INSTALL_PRIVATELIBDIR}")

# The forwarder's systemd user unit (ulvo-line-forward.service), /usr/lib/systemd/user in the
# package; set here, before the subfolders, since the install test compiles it in.
set(ULVO_INSTALL_USERUNITDIR "lib/systemd/user" CACHE STRING
    "Folder below the prefix for systemd user units (ulvo-line-forward.service)")
