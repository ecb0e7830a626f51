# Shows a progress window while a job runs, through progressctl: pipe
# starts a display when none runs and ends it when the input ends.
0, 25, 50, 75, 100 | ForEach-Object {
    $_
    Start-Sleep -Milliseconds 300
} | progressctl pipe
# A tool that prints "45%" as it goes needs no loop of its own:
#   progressctl run --find-percent -- robocopy C:\source D:\backup /E
