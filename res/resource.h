/* Numbers of every resource, menu command and dialog control.
   A number is unique only within its resource type. */
#ifndef ZIVORIZ_RESOURCE_H
#define ZIVORIZ_RESOURCE_H

/* Strings */
#define IDS_WINDOW_TITLE        103
#define IDS_GREETING            106
#define IDS_WINDOW_CLASS        109

/* Icon groups */
#define IDI_MAIN_ICON           107
#define IDI_SMALL_ICON          108

/* Menu and accelerator table */
#define IDR_MAIN_MENU           109
#define IDR_MAIN_ACCELERATORS   109

/* Dialog templates */
#define IDD_ABOUT               103
#define IDD_PROGRESS            110

/* Commands */
#define ID_CMD_ABOUT            104
#define ID_CMD_EXIT             105
#define ID_CMD_STATUS           32771

/* Controls (IDOK comes from the platform) */
#define IDC_ABOUT_ICON          2
#define IDC_PROGRESS_BAR        1001
#define IDC_PERCENT_TEXT        1003

#endif
