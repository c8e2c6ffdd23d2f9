"""Newsletters as the common e-mail frameworks write them: an MJML build
(nested tables, Outlook conditional comments, a web font by <link> and
@import, media queries) and a Foundation for Emails build (inlined styles,
a <center> wrapper, spacer tables, button tables). Every image, font and
style sheet is relative, so a page served on loopback asks for it there."""

MJML = """<!doctype html>
<html xmlns="http://www.w3.org/1999/xhtml" xmlns:v="urn:schemas-microsoft-com:vml"
 xmlns:o="urn:schemas-microsoft-com:office:office">
<head>
<title>Spring sale</title>
<!--[if !mso]><!--><meta http-equiv="X-UA-Compatible" content="IE=edge"><!--<![endif]-->
<meta http-equiv="Content-Type" content="text/html; charset=UTF-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<style type="text/css">
#outlook a { padding:0; }
body { margin:0;padding:0;-webkit-text-size-adjust:100%;-ms-text-size-adjust:100%; }
table, td { border-collapse:collapse;mso-table-lspace:0pt;mso-table-rspace:0pt; }
img { border:0;height:auto;line-height:100%; outline:none;text-decoration:none; }
p { display:block;margin:13px 0; }
</style>
<!--[if mso]><noscript><xml><o:OfficeDocumentSettings><o:AllowPNG/>
<o:PixelsPerInch>96</o:PixelsPerInch></o:OfficeDocumentSettings></xml></noscript><![endif]-->
<!--[if !mso]><!-->
<link href="fonts/ubuntu.css" rel="stylesheet" type="text/css">
<style type="text/css">
@import url(fonts/ubuntu.css);
</style>
<!--<![endif]-->
<style type="text/css">
@media only screen and (min-width:480px) {
  .mj-column-per-100 { width:100% !important; max-width: 100%; }
  .mj-column-per-50 { width:50% !important; max-width: 50%; }
}
.hero { background:#f4f4f4 url(img/hero-bg.jpg) center top / cover no-repeat; }
</style>
</head>
<body style="word-spacing:normal;background-color:#F4F4F4;">
<div style="background-color:#F4F4F4;">
<!--[if mso | IE]><table align="center" border="0" cellpadding="0" cellspacing="0"
 class="" style="width:600px;" width="600" ><tr><td style="line-height:0px;font-size:0px;">
<![endif]-->
<div class="hero" style="margin:0px auto;max-width:600px;">
<table align="center" border="0" cellpadding="0" cellspacing="0" role="presentation"
 style="width:100%;" background="img/hero-bg.jpg">
<tbody><tr><td style="direction:ltr;font-size:0px;padding:20px 0;text-align:center;">
<div class="mj-column-per-100 mj-outlook-group-fix"
 style="font-size:0px;text-align:left;direction:ltr;display:inline-block;vertical-align:top;width:100%;">
<table border="0" cellpadding="0" cellspacing="0" role="presentation" style="vertical-align:top;"
 width="100%"><tbody>
<tr><td align="center" style="font-size:0px;padding:10px 25px;word-break:break-word;">
<table border="0" cellpadding="0" cellspacing="0" role="presentation"
 style="border-collapse:collapse;border-spacing:0px;"><tbody><tr><td style="width:150px;">
<img alt="Acme logo" height="auto" src="img/logo.png"
 style="border:0;display:block;outline:none;text-decoration:none;height:auto;width:100%;font-size:13px;"
 width="150">
</td></tr></tbody></table></td></tr>
<tr><td align="left" style="font-size:0px;padding:10px 25px;word-break:break-word;">
<div style="font-family:Ubuntu, Helvetica, Arial, sans-serif;font-size:20px;line-height:1;text-align:left;color:#000000;">
Spring sale: everything 30% off until Sunday.</div>
</td></tr>
<tr><td align="left" style="font-size:0px;padding:10px 25px;word-break:break-word;">
<div style="font-family:Ubuntu, Helvetica, Arial, sans-serif;font-size:13px;line-height:1;text-align:left;color:#000000;">
Dear customer, thank you for shopping with us. Our new collection is here, with free
delivery on every order over 50 euros.</div>
</td></tr>
<tr><td align="center" vertical-align="middle" style="font-size:0px;padding:10px 25px;word-break:break-word;">
<table border="0" cellpadding="0" cellspacing="0" role="presentation" style="border-collapse:separate;line-height:100%;">
<tr><td align="center" bgcolor="#414141" role="presentation"
 style="border:none;border-radius:3px;cursor:auto;mso-padding-alt:10px 25px;background:#414141;" valign="middle">
<a href="https://shop.example/sale" style="display:inline-block;background:#414141;color:#ffffff;font-family:Ubuntu, Helvetica, Arial, sans-serif;font-size:13px;font-weight:normal;line-height:120%;margin:0;text-decoration:none;text-transform:none;padding:10px 25px;mso-padding-alt:0px;border-radius:3px;" target="_blank">
Shop the sale</a>
</td></tr></table></td></tr>
</tbody></table></div>
</td></tr></tbody></table></div>
<!--[if mso | IE]></td></tr></table><![endif]-->
<div style="margin:0px auto;max-width:600px;">
<table align="center" border="0" cellpadding="0" cellspacing="0" role="presentation" style="width:100%;">
<tbody><tr>
<td style="width:300px;"><img alt="" src="img/shoes.jpg" width="300"><p>Shoes from 39 euros</p></td>
<td style="width:300px;"><img alt="" src="img/bags.jpg" width="300"><p>Bags from 49 euros</p></td>
</tr></tbody></table></div>
<p style="font-size:11px;color:#888;">You receive this e-mail because you subscribed at shop.example.
<a href="https://shop.example/unsubscribe">Unsubscribe</a></p>
<img src="track/open.gif" width="1" height="1" alt="">
</div>
</body>
</html>
"""

FOUNDATION = """<!DOCTYPE html PUBLIC "-//W3C//DTD XHTML 1.0 Strict//EN"
 "http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd">
<html xmlns="http://www.w3.org/1999/xhtml" lang="en" xml:lang="en">
<head>
<meta http-equiv="Content-Type" content="text/html; charset=utf-8">
<meta name="viewport" content="width=device-width">
<title>Weekly digest</title>
<style>
@media only screen and (max-width: 596px) {
  table.body img { width: auto; height: auto; }
  table.body center { min-width: 0 !important; }
  table.body .container { width: 95% !important; }
  table.body .columns { height: auto !important; box-sizing: border-box; padding-left: 16px !important; }
}
</style>
</head>
<body style="-moz-box-sizing: border-box; -ms-text-size-adjust: 100%; -webkit-box-sizing: border-box; -webkit-text-size-adjust: 100%; Margin: 0; box-sizing: border-box; color: #0a0a0a; font-family: Helvetica, Arial, sans-serif; font-size: 16px; font-weight: normal; line-height: 1.3; margin: 0; min-width: 100%; padding: 0; text-align: left; width: 100% !important;">
<span class="preheader" style="color: #f3f3f3; display: none !important; font-size: 1px; line-height: 1px; max-height: 0px; max-width: 0px; mso-hide: all !important; opacity: 0; overflow: hidden; visibility: hidden;">This week: three stories and one event.</span>
<table class="body" style="Margin: 0; background: #f3f3f3; border-collapse: collapse; border-spacing: 0; height: 100%; margin: 0; padding: 0; text-align: left; vertical-align: top; width: 100%;">
<tr style="padding: 0; text-align: left; vertical-align: top;">
<td class="center" align="center" valign="top" style="-moz-hyphens: auto; -webkit-hyphens: auto; Margin: 0; border-collapse: collapse !important; color: #0a0a0a; font-family: Helvetica, Arial, sans-serif; font-size: 16px; hyphens: auto; line-height: 1.3; margin: 0; padding: 0; text-align: left; vertical-align: top; word-wrap: break-word;">
<center data-parsed="" style="min-width: 580px; width: 100%;">
<table align="center" class="container float-center" style="Margin: 0 auto; background: #fefefe; border-collapse: collapse; border-spacing: 0; float: none; margin: 0 auto; padding: 0; text-align: center; vertical-align: top; width: 580px;">
<tbody><tr style="padding: 0; text-align: left; vertical-align: top;"><td style="padding: 0;">
<table class="spacer" style="border-collapse: collapse; border-spacing: 0; padding: 0; text-align: left; vertical-align: top; width: 100%;"><tbody><tr><td height="16px" style="font-size: 16px; line-height: 16px; padding: 0;">&nbsp;</td></tr></tbody></table>
<table class="row" style="border-collapse: collapse; border-spacing: 0; display: table; padding: 0; position: relative; text-align: left; vertical-align: top; width: 100%;"><tbody><tr>
<th class="small-12 large-12 columns first last" style="Margin: 0 auto; color: #0a0a0a; font-family: Helvetica, Arial, sans-serif; font-size: 16px; font-weight: normal; line-height: 1.3; margin: 0 auto; padding: 0; padding-bottom: 16px; padding-left: 16px; padding-right: 16px; text-align: left; width: 564px;">
<img class="small-float-center" src="img/banner.png" alt="Weekly digest" style="-ms-interpolation-mode: bicubic; clear: both; display: block; max-width: 100%; outline: none; text-decoration: none; width: auto;">
<h1 style="Margin: 0; Margin-bottom: 10px; color: inherit; font-family: Helvetica, Arial, sans-serif; font-size: 34px; font-weight: normal; line-height: 1.3; margin: 0; margin-bottom: 10px; padding: 0; text-align: left; word-wrap: normal;">Hi, Alice</h1>
<p class="lead" style="Margin: 0; Margin-bottom: 10px; color: #0a0a0a; font-family: Helvetica, Arial, sans-serif; font-size: 20px; font-weight: normal; line-height: 1.6; margin: 0; margin-bottom: 10px; padding: 0; text-align: left;">Here is what happened on the project this week.</p>
<table class="callout" style="Margin-bottom: 16px; border-collapse: collapse; border-spacing: 0; margin-bottom: 16px; padding: 0; text-align: left; vertical-align: top; width: 100%;"><tr>
<th class="callout-inner primary" style="Margin: 0; background: #def0fc; border: 1px solid #444444; color: #0a0a0a; font-family: Helvetica, Arial, sans-serif; font-size: 16px; font-weight: normal; line-height: 1.3; margin: 0; padding: 10px; text-align: left; width: 100%;">
<p style="Margin: 0; margin: 0; padding: 0;">Release 2.4 is out: faster builds and a new theme.</p></th>
<th class="expander" style="visibility: hidden; width: 0; padding: 0 !important;"></th></tr></table>
<table class="button radius" style="Margin: 0 0 16px 0; border-collapse: collapse; border-spacing: 0; margin: 0 0 16px 0; padding: 0; text-align: left; vertical-align: top; width: auto;"><tr><td style="padding: 0;">
<table style="border-collapse: collapse; border-spacing: 0; padding: 0; text-align: left; vertical-align: top; width: 100%;"><tr>
<td style="Margin: 0; background: #2199e8; border: 2px solid #2199e8; border-radius: 3px; color: #fefefe; padding: 0;">
<a href="https://project.example/release" style="Margin: 0; border: 0 solid #2199e8; border-radius: 3px; color: #fefefe; display: inline-block; font-family: Helvetica, Arial, sans-serif; font-size: 16px; font-weight: bold; line-height: 1.3; margin: 0; padding: 8px 16px 8px 16px; text-align: left; text-decoration: none;">Read the notes</a>
</td></tr></table></td></tr></table>
<table class="row" style="border-collapse: collapse; border-spacing: 0; display: table; padding: 0; width: 100%;"><tbody><tr>
<th class="small-12 large-6 columns first" style="padding-left: 0; padding-right: 8px; width: 50%;">
<img src="img/story1.jpg" alt="" style="display: block; max-width: 100%;"><h4 style="margin: 0;">Meet-up in Lyon</h4>
<p style="margin: 0;">Join us on the 14th for talks and coffee.</p></th>
<th class="small-12 large-6 columns last" style="padding-left: 8px; padding-right: 0; width: 50%;">
<img src="img/story2.jpg" alt="" style="display: block; max-width: 100%;"><h4 style="margin: 0;">New contributors</h4>
<p style="margin: 0;">Twelve people sent their first patch.</p></th>
</tr></tbody></table>
</th></tr></tbody></table>
<table class="spacer" style="border-collapse: collapse; width: 100%;"><tbody><tr><td height="16px" style="font-size: 16px; line-height: 16px;">&nbsp;</td></tr></tbody></table>
<p style="font-size: 12px; color: #8a8a8a; text-align: center;">Sent to alice@example.org &middot; <a href="https://project.example/prefs">Preferences</a></p>
<img src="track/o.gif" alt="" width="1" height="1" style="display: block;">
</td></tr></tbody></table>
</center></td></tr></table>
</body>
</html>
"""

TEMPLATES = [("MJML", MJML), ("Foundation for Emails", FOUNDATION)]
