// Desktop application shell (filled in below).
