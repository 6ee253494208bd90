/* The driver-library interface of package printers: a printer package names,
 * per model, a plug-in lib<Name>.so in <program folder>/plugins that drives the
 * printer; the driver-library printer hands it whole rows of packed dots.
 *
 * Contracts (what the printer relies on):
 * - Booleans are ints: nonzero is true.
 * - XJPGetModeSpec writes a NUL-terminated text of at most XJP_MODE_SPEC_SIZE
 *   bytes, terminator included (the caller terminates the last byte again).
 * - XJPGetRes fills both resolutions in dots per inch.
 * - A task: XJPStartTask (row width in dots, rows; nonzero = started), then
 *   exactly that many rows through XJPWriteOne, each offered only after
 *   XJPCanWriteNext answered 1 (0 busy: ask again after a pause; -1 failed;
 *   anything else: ask again), then XJPTaskFlush until it answers 1 (done) or
 *   -1 (failed), or XJPCancelTask to drop the task at any time.
 * - XJPWriteOne receives one buffer per channel, channel 0 first, each
 *   (width x bits per dot + 7) / 8 bytes, the first dot in the most
 *   significant bit. It answers 1 (taken); anything else fails the task.
 * - XJPGetBlockPrintGap (block height in rows, gap): the blank rows the
 *   printer wants between two copies of a job printed one after another.
 *   These rows are part of the task height.
 * - XJPDriverSet shows the library's own set-up; the printer does not depend
 *   on its effect.
 * - XJPGetColorChannels, XJPGetMode, XJPGetModeSpec and XJPGetBlockPrintGap
 *   are optional; all others are required.
 * - All calls come from one thread at a time.
 */
#ifndef ORV_PRINTERS_XJPDRIVERAPI_H
#define ORV_PRINTERS_XJPDRIVERAPI_H

#ifdef __cplusplus
extern "C" {
#endif

#define XJP_MODE_SPEC_SIZE 64

int XJPGetColorChannels(void);
int XJPGetMode(void);
int XJPGetModeSpec(int mode, char* text);
int XJPGetRes(double* horizontalDpi, double* verticalDpi);
int XJPDriverSet(void);
int XJPStartTask(int widthDots, int rows);
int XJPCancelTask(void);
int XJPTaskFlush(void);
int XJPWriteOne(const unsigned char* const* channelRows);
int XJPCanWriteNext(void);
int XJPGetBlockPrintGap(int blockHeight, int* gapRows);

/* The whole table as the printer binds it. */
typedef struct XjpFunctionTable {
    /* Optional: */
    int (*GetColorChannels)(void);
    int (*GetMode)(void);
    int (*GetModeSpec)(int, char*);
    /* Required: */
    int (*GetRes)(double*, double*);
    int (*DriverSet)(void);
    int (*StartTask)(int, int);
    int (*CancelTask)(void);
    int (*TaskFlush)(void);
    int (*WriteOne)(const unsigned char* const*);
    int (*CanWriteNext)(void);
    /* Optional: */
    int (*GetBlockPrintGap)(int, int*);
} XjpFunctionTable;

#ifdef __cplusplus
}
#endif

#endif
