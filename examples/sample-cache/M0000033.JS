// The hours line of the tasting room, coloured by a script.
document.getElementById("hours").style.color = "rgb(160, 0, 0)";
