#pragma once
// The one POSIX call that the platform-neutral test suites use and mingw's C
// library lacks, put in front of those suites in the Windows build.

#ifdef __cplusplus
extern "C" {
#endif
// Makes a new folder from `pattern`, whose last six characters are "XXXXXX".
char* mkdtemp(char* pattern);
#ifdef __cplusplus
}
#endif
