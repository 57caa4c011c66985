<?xml version="1.0" encoding="UTF-8"?>
<!-- A folder listing: <folder path="..."><folder name=".."/><file name=".." size=".."/></folder>. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="html" encoding="UTF-8"/>
  <xsl:template match="/folder">
    <html>
      <head><meta charset="utf-8"/><link rel="stylesheet" type="text/css" href="res://Pagehost.dll/CSS/Common.css"/></head>
      <body>
        <h1><xsl:value-of select="@path"/></h1>
        <ul class="listing">
          <xsl:for-each select="folder"><li class="folder"><xsl:value-of select="@name"/></li></xsl:for-each>
          <xsl:for-each select="file"><li class="file"><xsl:value-of select="@name"/> (<xsl:value-of select="@size"/>)</li></xsl:for-each>
        </ul>
      </body>
    </html>
  </xsl:template>
</xsl:stylesheet>
