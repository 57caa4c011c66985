<?xml version="1.0" encoding="UTF-8"?>
<!-- Default view: a channel description and the objects it lists. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="html" encoding="UTF-8"/>
  <xsl:template match="/">
    <html>
      <head>
        <meta charset="utf-8"/>
        <link rel="stylesheet" type="text/css" href="res://Pagehost.dll/CSS/Common.css"/>
      </head>
      <body>
        <xsl:for-each select="//object[objectType = 'Channel']">
          <h1 class="channel"><xsl:value-of select="Title"/></h1>
          <p class="description"><xsl:value-of select="Description"/></p>
        </xsl:for-each>
        <table class="objects">
          <xsl:for-each select="//object[not(objectType = 'Channel')]">
            <tr>
              <td class="icon"><img src="{{4E9A2C71-5B3D-4F08-9A61-2D7C8E1F4B06}}/{objectType}.ico" alt=""/></td>
              <td class="title"><xsl:value-of select="Title"/></td>
              <td class="description"><xsl:value-of select="Description"/></td>
            </tr>
          </xsl:for-each>
        </table>
      </body>
    </html>
  </xsl:template>
</xsl:stylesheet>
