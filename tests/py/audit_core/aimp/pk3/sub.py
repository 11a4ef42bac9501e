print("pk3.sub runs")
