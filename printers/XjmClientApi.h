/* The printer-client library interface: the plug-in libVEDEzozerAvu.so in
 * <program folder>/plugins owns the link to the printer and its print server;
 * the client-library printer hands it whole rows of packed dots.
 *
 * Contracts (what the printer relies on):
 * - Booleans are ints: nonzero is true.
 * - Text buffers are the given size; the library writes a NUL-terminated text
 *   that fits (the caller terminates the last byte again).
 * - A task: XJMRequestPrePrint (0 = accepted), XJMSetTaskHeight (rows),
 *   XJMRequestStartPrint (row width in dots), XJMSetStartPosition (origin in
 *   mm), then exactly the announced number of XJMWriteOneRow calls that answer
 *   0, then XJMRequestFlushing (print) or XJMRequestCancelTask (drop); the
 *   printer then polls XJMGetTaskStatus until it is nonzero.
 * - XJMRequestFlushing answers nonzero when the task is printed (or kept),
 *   0 when it failed (see XJMGetLastError): the job then failed.
 * - XJMWriteOneRow receives one buffer per channel (XJMGetColorChannels of
 *   them, channel 0 first), each (width x bits per dot + 7) / 8 bytes, the
 *   first dot in the most significant bits; 2-bit dots hold the size codes.
 *   It answers 0 (taken), -1 (failed: see XJMGetLastError) or anything else
 *   (busy: offer the same row again later).
 * - XJMGetVariableDotCapicity answers 1 (one dot size) or 3 (three); entries
 *   1 to 3 of levels[] and codes[] (4 entries each) describe the small,
 *   medium and large dot, and *bitsPerDot the bits of one dot (1 or 2).
 * - XJMGetModeVariableTag sets bits 0, 1, 2 of *tag for the dot sizes the
 *   mode uses.
 * - XJMGetDestination writes where the printed rows go (the print server's
 *   host, or a folder for a library that records them), for the user to read.
 * - XJMGetLastErrorFile, for a library that writes files, says which file
 *   the last failure (XJMGetLastError) is about: it writes the file's path
 *   (a NUL-terminated text that fits `size` bytes), sets *isFolder to 1 when
 *   it is the folder the library writes into, which could not be made or
 *   written, else 0, and answers the OS error number (errno) beneath the
 *   failure; it answers 0 when the last failure is about no file.
 * These four functions are optional; all others are required.
 */
#ifndef ORV_PRINTERS_XJMCLIENTAPI_H
#define ORV_PRINTERS_XJMCLIENTAPI_H

#ifdef __cplusplus
extern "C" {
#endif

#define XJM_MODE_TEXT_SIZE 32
#define XJM_ERROR_TEXT_SIZE 64
#define XJM_LIBRARY_FILE "libVEDEzozerAvu.so"

int XJMRequestConnect(void);
int XJMGetPrinterName(char* text, int size);
double XJMGetPrintAreaWidthInMM(void);
int XJMGetColorChannels(void);
int XJMGetModeCapicity(void);
int XJMGetModeText(int mode, char* text);
int XJMGetWaveModeCapicity(void);
int XJMGetWaveModeText(int mode, char* text);
void XJMDisConnect(void);
int XJMRequestPrePrint(void);
int XJMSetPrintMode(int mode);
int XJMSetWaveMode(int mode);
int XJMSetBiPrinting(int on);
int XJMSetStartPosition(int xMillimetres, int yMillimetres);
int XJMSetSkipEmpty(int on);
int XJMGetPrintMode(void);
int XJMGetWavePrintMode(void);
int XJMGetBiPrinting(void);
int XJMGetSkipEmpty(void);
int XJMGetModeRes(double* horizontalDpi, double* verticalDpi);
int XJMRequestStartPrint(int widthDots);
int XJMSetTaskHeight(int rows);
int XJMWriteOneRow(const unsigned char* const* channelRows);
int XJMRequestFlushing(void);
int XJMRequestCancelTask(void);
double XJMCompleteLength(void);
int XJMGetTaskStatus(void);
int XJMGetLastError(char* text);
int XJMGetVariableDotCapicity(int* bitsPerDot, int* levels, int* codes);
int XJMGetModeVariableTag(int mode, int* tag);
int XJMGetDestination(char* text, int size);
int XJMGetLastErrorFile(char* path, int size, int* isFolder);

/* The whole table as the printer binds it. */
typedef struct XjmFunctionTable {
    int (*RequestConnect)(void);
    int (*GetPrinterName)(char*, int);
    double (*GetPrintAreaWidthInMM)(void);
    int (*GetColorChannels)(void);
    int (*GetModeCapicity)(void);
    int (*GetModeText)(int, char*);
    int (*GetWaveModeCapicity)(void);
    int (*GetWaveModeText)(int, char*);
    void (*DisConnect)(void);
    int (*RequestPrePrint)(void);
    int (*SetPrintMode)(int);
    int (*SetWaveMode)(int);
    int (*SetBiPrinting)(int);
    int (*SetStartPosition)(int, int);
    int (*SetSkipEmpty)(int);
    int (*GetPrintMode)(void);
    int (*GetWavePrintMode)(void);
    int (*GetBiPrinting)(void);
    int (*GetSkipEmpty)(void);
    int (*GetModeRes)(double*, double*);
    int (*RequestStartPrint)(int);
    int (*SetTaskHeight)(int);
    int (*WriteOneRow)(const unsigned char* const*);
    int (*RequestFlushing)(void);
    int (*RequestCancelTask)(void);
    double (*CompleteLength)(void);
    int (*GetTaskStatus)(void);
    int (*GetLastError)(char*);
    /* Optional: */
    int (*GetVariableDotCapicity)(int*, int*, int*);
    int (*GetModeVariableTag)(int, int*);
    int (*GetDestination)(char*, int);
    int (*GetLastErrorFile)(char*, int, int*);
} XjmFunctionTable;

#ifdef __cplusplus
}
#endif

#endif
