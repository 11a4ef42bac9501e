value = "found beside the script"
