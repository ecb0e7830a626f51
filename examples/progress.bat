@echo off
rem Shows a progress window for a few steps, through progressctl: the
rem display starts when none runs, and is ended again at the end.
rem The redirection comes first and the test on its own line, so that
rem every cmd (Wine's too) reads them alike.
>nul progressctl start
if errorlevel 1 exit /b 1
progressctl open
for %%p in (0 25 50 75 100) do (
    progressctl set %%p
    >nul ping -n 2 127.0.0.1
)
progressctl close
progressctl exit
