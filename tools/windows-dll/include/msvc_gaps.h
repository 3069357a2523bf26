// Stands in for declarations the MSVC headers give and Wine's lack (force-included; the functions are ucrtbase's).
#pragma once

#include <corecrt.h>

#ifdef __cplusplus
extern "C" {
#endif

// long double is double on this target.
#define KDE_LD1(name) long double __cdecl name(long double);
#define KDE_LD2(name) long double __cdecl name(long double, long double);
KDE_LD1(acosl) KDE_LD1(asinl) KDE_LD1(atanl) KDE_LD2(atan2l) KDE_LD1(ceill) KDE_LD1(cosl) KDE_LD1(coshl)
KDE_LD1(expl) KDE_LD1(fabsl) KDE_LD1(floorl) KDE_LD2(fmodl) KDE_LD1(logl) KDE_LD1(log10l) KDE_LD2(powl)
KDE_LD1(sinl) KDE_LD1(sinhl) KDE_LD1(sqrtl) KDE_LD1(tanl) KDE_LD1(tanhl) KDE_LD1(acoshl) KDE_LD1(asinhl)
KDE_LD1(atanhl) KDE_LD1(cbrtl) KDE_LD1(erfl) KDE_LD1(erfcl) KDE_LD1(exp2l) KDE_LD1(expm1l) KDE_LD2(fdiml)
KDE_LD2(fmaxl) KDE_LD2(fminl) KDE_LD2(hypotl) KDE_LD1(lgammal) KDE_LD1(log1pl) KDE_LD1(log2l) KDE_LD1(logbl)
KDE_LD1(nearbyintl) KDE_LD2(nextafterl) KDE_LD2(nexttowardl) KDE_LD2(remainderl) KDE_LD1(tgammal)
#undef KDE_LD1
#undef KDE_LD2
long double __cdecl frexpl(long double, int*);
long double __cdecl ldexpl(long double, int);
long double __cdecl modfl(long double, long double*);
long double __cdecl remquol(long double, long double, int*);
long double __cdecl scalbnl(long double, int);
long double __cdecl scalblnl(long double, long);
int __cdecl ilogbl(long double);
float __cdecl erfcf(float);
float __cdecl nexttowardf(float, long double);

struct timespec {
  __int64 tv_sec;
  long tv_nsec;
};

long double __cdecl strtold(const char*, char**);
long double __cdecl wcstold(const wchar_t*, wchar_t**);

struct tm;
#define MB_CUR_MAX ___mb_cur_max_func()
int __cdecl ___mb_cur_max_l_func(_locale_t);
const unsigned short* __cdecl __pctype_func(void);
int* __cdecl __sys_nerr(void);
#define _sys_nerr (*__sys_nerr())
float __cdecl _strtof_l(const char*, char**, _locale_t);
double __cdecl _strtod_l(const char*, char**, _locale_t);
size_t __cdecl _strftime_l(char*, size_t, const char*, const struct tm*, _locale_t);
int __cdecl _isupper_l(int, _locale_t);
int __cdecl _islower_l(int, _locale_t);
int __cdecl _isdigit_l(int, _locale_t);
int __cdecl _isxdigit_l(int, _locale_t);
int __cdecl _iswcntrl_l(wint_t, _locale_t);
int __cdecl _iswxdigit_l(wint_t, _locale_t);
// The last parameter is mbstate_t, an int in Wine's headers and its ucrtbase.
errno_t __cdecl wcrtomb_s(size_t*, char*, size_t, wchar_t, int*);

#ifdef __cplusplus
}

// The SDK's headers have declared it by the time node's v8.h (of older
// hosts) names it.
struct _EXCEPTION_POINTERS;
#endif
