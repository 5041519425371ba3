"""What every script of end-to-end cases shares, once: running a case in a folder of its own
(cases), the Y4M reader (y4m), the settings' fields and files (fields), running parvane-host
(tool) and melt (melt), and the desktop that windows are driven on (desktop). A case file
holds cases."""
