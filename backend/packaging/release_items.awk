# The newest changelog entry's items ("  * …", continued on lines indented
# further) as AppStream <li> elements, one a line, their text XML-escaped.
function flush() {
  if (item == "") return
  gsub(/&/, "\\&amp;", item); gsub(/</, "\\&lt;", item); gsub(/>/, "\\&gt;", item)
  printf "          <li>%s</li>\n", item
  item = ""
}
/^ -- / { flush(); exit }
/^  \* / { flush(); item = substr($0, 5); next }
/^    +[^ ]/ { if (item != "") { sub(/^ +/, ""); item = item " " $0 } }
END { flush() }
