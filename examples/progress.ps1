# Shows a progress window for a few steps, through progressctl.
# Works in Windows PowerShell 5.1 and PowerShell 7: each step is a call of
# its own, since 5.1 hands a native command its pipeline input only when
# the pipeline ends. A downloaded script is blocked by default; run it as
#   powershell -ExecutionPolicy Bypass -File progress.ps1
# (or Unblock-File progress.ps1 first).
progressctl start | Out-Null
if ($LASTEXITCODE -ne 0) { exit 1 }
progressctl open
foreach ($percent in 0, 25, 50, 75, 100) {
    progressctl set $percent
    Start-Sleep -Milliseconds 300
}
progressctl close
progressctl exit
# In PowerShell 7 a job's output can drive the window as it comes:
#   1..100 | ForEach-Object { $_; Start-Sleep -Milliseconds 50 } | progressctl pipe
# A tool that prints "45%" as it goes needs no loop of its own:
#   progressctl run --find-percent -- robocopy C:\source D:\backup /E
