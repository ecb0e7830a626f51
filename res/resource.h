/* Numbers of every resource, menu command and dialog control.
   A number is unique only within its resource type. */
#ifndef ZIVORIZ_RESOURCE_H
#define ZIVORIZ_RESOURCE_H

/* What other programs rely on is kept in the protocol header. */
#include "remote_protocol.h"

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
#define ID_CMD_ABOUT            ZIVORIZ_CMD_ABOUT
#define ID_CMD_EXIT             ZIVORIZ_CMD_EXIT
#define ID_CMD_STATUS           ZIVORIZ_CMD_STATUS

/* Controls (IDOK comes from the platform) */
#define IDC_ABOUT_ICON          2
#define IDC_PROGRESS_BAR        ZIVORIZ_PROGRESS_BAR_ID
#define IDC_PERCENT_TEXT        ZIVORIZ_PERCENT_TEXT_ID

#endif
